/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The three EEPROM library families as the fuzz targets and the seed
 * generator see them: one module of each (both modules of a family are
 * built from one source), the bytes the host reads, the buffer sizes that
 * just hold each block, what each entry point may write, and the side file.
 */
#pragma once

#include <cstdint>
#include <span>

#include "fuzz/record_map.h"

namespace camfuzz {

struct family {
	const char *name;	/* folder of its corpus and regressions */
	const char *module;
	uint32_t read_size;	/* what the descriptor has the host read */
	/* Buffer sizes that hold each block up to its checksum byte, in OTP order. */
	std::span<const uint32_t> extents;
	bool rear;		/* log level from the debug properties, AF adjustment in slot 2 */
	bool reports_dual;
	std::span<const doc_range> format_writes;
	std::span<const doc_range> items_writes;
	std::span<const doc_range> third_writes;	/* AF adjustment or lens-shading formatter */
	const char *export_file;	/* under "/data/vendor/camera/" */
	uint32_t export_first;	/* OTP offset of the exported bytes */
	uint32_t export_bytes;
};

/* Identity 1-4, AF 66-82, AWB 86-102, LSC 130-1903, AEC 3682-3695, PDAF 3698-4692,
 * AS 4962-7012. */
inline constexpr uint32_t kRearMainExtents[] = { 5, 83, 103, 1904, 3696, 4693, 7013 };
/* Identity, AF, AWB, LSC and PDAF as above, crosstalk 4962-5523. */
inline constexpr uint32_t kRearAuxExtents[] = { 5, 83, 103, 1904, 4693, 5524 };
/* Module info 0-36, AWB 66-82, LSC 110-1883, crosstalk 1886-2447. */
inline constexpr uint32_t kFrontExtents[] = { 37, 83, 1884, 2448 };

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

inline constexpr family kRearMain = {
	.name = "rear_main",
	.module = "quarv_imx486_ofilm_ii",
	.read_size = 7158,
	.extents = kRearMainExtents,
	.rear = true,
	.reports_dual = true,
	.format_writes = kRearMainFormatWrites,
	.items_writes = written::kCalibItems,
	.third_writes = {},	/* the AF adjustment writes only the actuator record */
	.export_file = "arcsoft_calibration_data.bin",
	.export_first = 4964,
	.export_bytes = 2048,
};

inline constexpr family kRearAux = {
	.name = "rear_aux",
	.module = "quarv_imx376_ofilm_back_ii",
	.read_size = 7158,
	.extents = kRearAuxExtents,
	.rear = true,
	.reports_dual = false,
	.format_writes = kRearAuxFormatWrites,
	.items_writes = written::kCalibItems,
	.third_writes = {},
	.export_file = "back_crosstalk_data.bin",
	.export_first = 4963,
	.export_bytes = 560,
};

inline constexpr family kFront = {
	.name = "front",
	.module = "quarv_imx376_ofilm_front_ii",
	.read_size = 6390,
	.extents = kFrontExtents,
	.rear = false,
	.reports_dual = false,
	.format_writes = kFrontFormatWrites,
	.items_writes = written::kCalibItemsButDual,
	.third_writes = written::kLscTables,
	.export_file = "front_crosstalk_data.bin",
	.export_first = 1887,
	.export_bytes = 560,
};

} // namespace camfuzz
