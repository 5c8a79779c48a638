/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Side files for other camera components are written whole: opened "wb",
 * one write, closed.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "frame/diagnostics.h"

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

#define EXPORT_ERROR_(fn, ...) SENSOR_ERROR_FOR(fn, __VA_ARGS__)
#define EXPORT_UNPAREN_(...) __VA_ARGS__

/*
 * Writes a side file whole and reports a failure as one ERROR line in fn's
 * name: open_line, the family's own ("format literal", values...), when
 * the file does not open, and a line naming path and the bytes expected
 * when the write or the close fails.
 */
#define EXPORT_SIDE_FILE(fn, path, data, item_size, items, open_line)                          \
	do {                                                                                   \
		switch (write_export_file(path, data, item_size, items)) {                     \
		case export_result::open_failed:                                               \
			EXPORT_ERROR_(fn, EXPORT_UNPAREN_ open_line);                          \
			break;                                                                 \
		case export_result::write_failed:                                              \
			SENSOR_ERROR_FOR(fn, "short write of " path ", expected %d bytes\n",   \
					 static_cast<uint32_t>((item_size) * (items)));        \
			break;                                                                 \
		case export_result::written:                                                   \
			break;                                                                 \
		}                                                                              \
	} while (0)
