/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The three EEPROM library families as the fuzz targets and the seed
 * generator see them: one module of each (every module of a family is
 * built from one source), the bytes the host reads, the buffer sizes that
 * just hold each block, what each entry point may write, and the side file.
 */
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/modules.h"
#include "fuzz/record_map.h"

namespace camfuzz {

struct family {
	const char *name;	/* folder of its corpus and regressions */
	camhost::module_kind kind;
	const char *module;	/* the family's first module of the registry */
	uint32_t read_size;	/* what the descriptor has the host read */
	/* Buffer sizes that hold each block up to its checksum byte, in OTP order. */
	std::vector<uint32_t> extents;
	bool rear;		/* log level from the debug properties, AF adjustment in slot 2 */
	bool reports_dual;
	std::span<const doc_range> format_writes;
	std::span<const doc_range> items_writes;
	std::span<const doc_range> third_writes;	/* AF adjustment or lens-shading formatter */
	const char *export_file;	/* under "/data/vendor/camera/" */
	uint32_t export_first;	/* OTP offset of the exported bytes */
	uint32_t export_bytes;
};

/* What the format entries write: white balance, AF codes, lens shading, AEC, PDAF. */
inline constexpr doc_range kRearMainFormatWrites[] = {
	written::kWbCalib,	written::kAfCalib,	written::kLscTables[0],
	written::kLscTables[1], written::kLscTables[2], written::kLscTables[3],
	written::kLscTables[4], written::kLscTables[5], written::kLscTables[6],
	written::kLscTables[7], written::kDualAec,	written::kPdaf[0],
	written::kPdaf[1],	written::kPdaf[2],	written::kPdaf[3],
	written::kPdaf[4],	written::kPdaf[5],
};

inline constexpr doc_range kRearAuxFormatWrites[] = {
	written::kWbCalib,	written::kAfCalib,	written::kLscTables[0],
	written::kLscTables[1], written::kLscTables[2], written::kLscTables[3],
	written::kLscTables[4], written::kLscTables[5], written::kLscTables[6],
	written::kLscTables[7], written::kPdaf[0],	written::kPdaf[1],
	written::kPdaf[2],	written::kPdaf[3],	written::kPdaf[4],
	written::kPdaf[5],
};

inline constexpr doc_range kFrontFormatWrites[] = {
	written::kWbCalib,	written::kLscTables[0], written::kLscTables[1],
	written::kLscTables[2], written::kLscTables[3], written::kLscTables[4],
	written::kLscTables[5], written::kLscTables[6], written::kLscTables[7],
};

/*
 * A family as the harness and the seed generator use it: its module,
 * sizes, blocks and side file from the bench's maps (model/modules.h)
 * and the registry, what its entries write from the record map above.
 */
const family &family_of(camhost::module_kind kind);

} // namespace camfuzz
