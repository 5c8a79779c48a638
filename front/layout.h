/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The front module (IMX376) family, described once: its OTP blocks and
 * fields, its side file, and how the host powers the module and reads its
 * EEPROM. Decimal byte offsets into raw_data; multi-byte values are
 * big-endian. The read covers 6390 bytes; nothing from byte 2448 on is
 * decoded. The plug-in's names for the offsets are in front/otp_map.h.
 */
#pragma once

#include <cstdint>

#include "frame/eeprom_ctrl.h" /* the grid shape */
#include "frame/eeprom_lib_desc.h"
#include "frame/layout_types.h"

namespace front_layout {

using enum field_encoding;

// clang-format off
inline constexpr field_grid kLscShape = { .columns = kGridColumns, .rows = kGridRows, .channels = 4, .centre_lowest = true };

/* Module information: tested and logged by the library, never stored; its fields go under "identity". */
inline constexpr layout_block kModuleInfo = { .name = "module_info", .bytes = { .flag = 0, .first = 1, .last = 35, .checksum = 36 }, .key = "identity",
	.report = "module 0x{module_id:02x}, made {date}, further bytes {extra}" };
/* White balance, x1024 fixed point; bytes 67-69 and 76-81 are not decoded. */
inline constexpr layout_block kAwb = { .name = "awb", .bytes = { .flag = 66, .first = 67, .last = 81, .checksum = 82 }, .fills = calib_record::white_balance,
	.report = "R/Gr {r_over_gr}, B/Gr {b_over_gr}, Gb/Gr {gb_over_gr}" };
/* 221 grid points of 8 bytes: R, Gr, Gb, B, 2 bytes each; bytes 111-114 are not decoded. */
inline constexpr layout_block kLsc = { .name = "lsc", .bytes = { .flag = 110, .first = 111, .last = 1882, .checksum = 1883 }, .fills = calib_record::lens_shading };
/* Crosstalk data, exported whole and opaque to the library. */
inline constexpr layout_block kCrosstalk = { .name = "crosstalk", .bytes = { .flag = 1886, .first = 1887, .last = 2446, .checksum = 2447 },
	.report = kExportReport };

inline constexpr layout_block kBlocks[] = { kModuleInfo, kAwb, kLsc, kCrosstalk };

inline constexpr layout_field kFields[] = {
	{ .key = "identity", .name = "module_id", .offset = 1, .encoding = u8, .meaning = "module id", .unit = "id" },
	{ .key = "identity", .name = "year", .offset = 2, .encoding = u8, .meaning = "manufacturing year, stored as year - 2000", .unit = "year", .scale = kYearStored },
	{ .key = "identity", .name = "month", .offset = 3, .encoding = u8, .meaning = "manufacturing month", .unit = "month", .range = kMonthRange },
	{ .key = "identity", .name = "day", .offset = 4, .encoding = u8, .meaning = "manufacturing day", .unit = "day", .range = kDayRange },
	{ .key = "identity", .name = "extra", .offset = 5, .encoding = bytes, .count = 31, .stride = 1, .meaning = "module information the library does not decode", .unit = "raw", .given = field_given::prefix },
	{ .key = "awb", .name = "r_over_gr", .offset = 70, .meaning = "R/Gr", .unit = "ratio", .scale = kWbRatioStored, .range = kPlausibleWbRatio, .label = "R/Gr" },
	{ .key = "awb", .name = "b_over_gr", .offset = 72, .meaning = "B/Gr", .unit = "ratio", .scale = kWbRatioStored, .range = kPlausibleWbRatio, .label = "B/Gr" },
	{ .key = "awb", .name = "gb_over_gr", .offset = 74, .meaning = "Gb/Gr; the record keeps its reciprocal", .unit = "ratio", .scale = kWbRatioStored, .range = kPlausibleWbRatio, .label = "Gb/Gr" },
	{ .key = "lsc", .name = "r", .offset = 115, .count = kGridPoints, .stride = 8, .grid = kLscShape, .meaning = "lens-shading R gain", .unit = "gain", .label = "R" },
	{ .key = "lsc", .name = "gr", .offset = 117, .count = kGridPoints, .stride = 8, .grid = kLscShape, .meaning = "lens-shading Gr gain", .unit = "gain", .label = "Gr" },
	{ .key = "lsc", .name = "gb", .offset = 119, .count = kGridPoints, .stride = 8, .grid = kLscShape, .meaning = "lens-shading Gb gain", .unit = "gain", .label = "Gb" },
	{ .key = "lsc", .name = "b", .offset = 121, .count = kGridPoints, .stride = 8, .grid = kLscShape, .meaning = "lens-shading B gain", .unit = "gain", .label = "B" },
	{ .key = "crosstalk", .name = "bytes", .offset = 1887, .encoding = bytes, .count = 560, .stride = 1, .meaning = "sensor crosstalk calibration", .unit = "raw" },
};

/* What camhost lot screens. */
inline constexpr layout_screen kScreened[] = {
	{ .key = "awb", .name = "r_over_gr" },
	{ .key = "awb", .name = "b_over_gr" },
	{ .key = "awb", .name = "gb_over_gr" },
	{ .key = "lsc", .name = "r", .statistic = screen_statistic::shading },
	{ .key = "lsc", .name = "gr", .statistic = screen_statistic::shading },
	{ .key = "lsc", .name = "gb", .statistic = screen_statistic::shading },
	{ .key = "lsc", .name = "b", .statistic = screen_statistic::shading },
};
// clang-format on

inline constexpr layout_export kExports[] = {
	{ .file = "front_crosstalk_data.bin", .block = "crosstalk", .first = 1887, .bytes = 560 },
};

} // namespace front_layout

inline constexpr family_layout kFrontLayout = {
	.family = "front",
	.title = "front",
	.image_bytes = 6390,
	.blocks = front_layout::kBlocks,
	.fields = front_layout::kFields,
	.exports = front_layout::kExports,
	.screened = front_layout::kScreened,
};

static_assert(layout_well_formed(kFrontLayout));

/* Power-up, read and power-down, as the descriptor gives them to the host. */
inline constexpr eeprom_family_desc kFrontAccess = {
	.power_up = {
		power_line(0, kLineLow, 1),
		power_supply(2, 1),
		power_supply(1, 0),
		power_supply(0, 1),
		power_clock(0, kClock24MHz, 1),
		power_line(0, kLineHigh, 10),
	},
	.power_up_count = 6,
	.power_down = {
		power_clock(0, 0, 1),
		power_line(0, kLineLow, 1),
		power_supply(1, 0),
		power_supply(2, 1),
		power_supply(0, 1),
	},
	.power_down_count = 5,
	.bus_setting = 1,
	.slave_addr = 0xa2,
	.read = eeprom_read_from_start(kFrontLayout.image_bytes, 1),
};
