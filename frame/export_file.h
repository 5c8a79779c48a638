/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Side files for other camera components are written whole: opened "wb",
 * one write, closed.
 */
#pragma once

#include <cstddef>
#include <cstdio>

enum class export_result {
	written,
	open_failed,
	write_failed,	/* short write or failed close */
};

inline export_result write_export_file(const char *path, const void *data, size_t item_size,
				       size_t items)
{
	FILE *file = fopen(path, "wb");
	if (!file)
		return export_result::open_failed;
	const bool wrote = fwrite(data, item_size, items, file) == items;
	const bool closed = fclose(file) == 0;
	return wrote && closed ? export_result::written : export_result::write_failed;
}
