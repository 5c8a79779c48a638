/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The three EEPROM library families as the fuzz targets and the seed
 * generator see them: one module of each (every module of a family is
 * built from one source), the bytes the host reads, the buffer sizes that
 * just hold each block, what each entry point may write, and the side file.
 */
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/modules.h"
#include "fuzz/record_map.h"

namespace camfuzz {

struct family {
	const char *name;	     /* folder of its corpus and regressions */
	const family_layout *layout; /* its description: <family>/layout.h */
	const char *module;	     /* the family's first module of the registry */
	uint32_t read_size;	     /* what the descriptor has the host read */
	/* Buffer sizes that hold each block up to its checksum byte, in OTP order. */
	std::vector<uint32_t> extents;
	bool rear; /* log level from the debug properties, AF adjustment in slot 2 */
	bool reports_dual;
	std::vector<doc_range> format_writes;
	std::vector<doc_range> items_writes;
	std::vector<doc_range> third_writes; /* AF adjustment or lens-shading formatter */
	const char *export_file;	     /* under "/data/vendor/camera/" */
	uint32_t export_first;		     /* OTP offset of the exported bytes */
	uint32_t export_bytes;
};

/*
 * A family of the registry as the harness and the seed generator use it:
 * its module, sizes, blocks and side file from its description
 * (model/modules.h), what its entries write from the record map, by the
 * records its blocks fill. std::logic_error for a family the registry lacks.
 */
const family &family_named(std::string_view name);

} // namespace camfuzz
