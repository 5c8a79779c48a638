/* SPDX-License-Identifier: Apache-2.0 */
/*
 * What both rear module families keep at the same offsets: the image
 * size, the module identity and the AF, AWB, LSC and PDAF blocks with
 * their fields. Decimal byte offsets into raw_data; multi-byte values are
 * big-endian. Each rear family's layout.h builds its description
 * from these parts and its own blocks.
 */
#pragma once

#include <cstdint>

#include "frame/eeprom_ctrl.h" /* the grid shape */
#include "frame/layout_types.h"

namespace rear_layout {

/* What the rear read maps ask for. */
inline constexpr uint32_t kImageBytes = 7158;

using enum field_encoding;

inline constexpr field_grid kGainMapShape = { .columns = kGridColumns, .rows = kGridRows, .channels = 1 };
/* LSC: R, Gr, Gb and B at every point, 8 bytes a point. */
inline constexpr field_grid kLscShape = { .columns = kGridColumns, .rows = kGridRows, .channels = 4, .centre_lowest = true };

// clang-format off
inline constexpr layout_block kAf = { .name = "af", .bytes = { .flag = 66, .first = 67, .last = 81, .checksum = 82 }, .fills = calib_record::af };
inline constexpr layout_block kAwb = { .name = "awb", .bytes = { .flag = 86, .first = 87, .last = 101, .checksum = 102 }, .fills = calib_record::white_balance,
	.report = "R/Gr {r_over_gr}, B/Gr {b_over_gr}, Gb/Gr {gb_over_gr}, Gb/Gr form {gb_gr_form}" };
inline constexpr layout_block kLsc = { .name = "lsc", .bytes = { .flag = 130, .first = 131, .last = 1902, .checksum = 1903 }, .fills = calib_record::lens_shading };
inline constexpr layout_block kPdaf = { .name = "pdaf", .bytes = { .flag = 3698, .first = 3699, .last = 4691, .checksum = 4692 }, .fills = calib_record::pdaf,
	.report = "version {version}, map {width} x {height}, extra {extra}" };

/* Bytes 1-4; no flag, no checksum. */
inline constexpr layout_field kIdentityFields[] = {
	{ .key = "identity", .name = "module_id", .offset = 1, .encoding = u8, .meaning = "module id", .unit = "id" },
	{ .key = "identity", .name = "year", .offset = 2, .encoding = u8, .meaning = "manufacturing year, stored as year - 2000", .unit = "year", .scale = kYearStored },
	{ .key = "identity", .name = "month", .offset = 3, .encoding = u8, .meaning = "manufacturing month", .unit = "month", .range = kMonthRange },
	{ .key = "identity", .name = "day", .offset = 4, .encoding = u8, .meaning = "manufacturing day", .unit = "day", .range = kDayRange },
};

inline constexpr layout_field kAfFields[] = {
	{ .key = "af", .name = "infinity", .offset = 68, .meaning = "actuator code at infinity", .unit = "DAC code" },
	{ .key = "af", .name = "macro", .offset = 70, .meaning = "actuator code at macro", .unit = "DAC code", .above = "infinity" },
	{ .key = "af", .name = "down", .offset = 76, .meaning = "actuator code, lens facing down", .unit = "DAC code", .given = field_given::or_zero },
	{ .key = "af", .name = "up", .offset = 78, .meaning = "actuator code, lens facing up", .unit = "DAC code", .given = field_given::or_zero },
	{ .key = "af", .name = "up_down", .offset = 80, .meaning = "actuator code, up to down", .unit = "DAC code", .given = field_given::or_zero },
};

/* The ratios are stored x1024. gb_gr_form 0: the record keeps the reciprocal of Gb/Gr. */
inline constexpr layout_field kAwbFields[] = {
	{ .key = "awb", .name = "r_over_gr", .offset = 90, .meaning = "R/Gr at D65", .unit = "ratio", .scale = kWbRatioStored, .range = kPlausibleWbRatio, .label = "R/Gr" },
	{ .key = "awb", .name = "b_over_gr", .offset = 92, .meaning = "B/Gr at D65", .unit = "ratio", .scale = kWbRatioStored, .range = kPlausibleWbRatio, .label = "B/Gr" },
	{ .key = "awb", .name = "gb_over_gr", .offset = 94, .meaning = "Gb/Gr at D65", .unit = "ratio", .scale = kWbRatioStored, .range = kPlausibleWbRatio, .label = "Gb/Gr" },
	{ .key = "awb", .name = "gb_gr_form", .offset = 88, .encoding = u8, .meaning = "0: the record keeps Gr/Gb, else Gb/Gr", .unit = "form", .given = field_given::or_zero },
};

/* 221 points of R, Gr, Gb, B from byte 135, gains without scaling. */
inline constexpr layout_field kLscFields[] = {
	{ .key = "lsc", .name = "r", .offset = 135, .count = kGridPoints, .stride = 8, .grid = kLscShape, .meaning = "lens-shading R gain", .unit = "gain", .label = "R" },
	{ .key = "lsc", .name = "gr", .offset = 137, .count = kGridPoints, .stride = 8, .grid = kLscShape, .meaning = "lens-shading Gr gain", .unit = "gain", .label = "Gr" },
	{ .key = "lsc", .name = "gb", .offset = 139, .count = kGridPoints, .stride = 8, .grid = kLscShape, .meaning = "lens-shading Gb gain", .unit = "gain", .label = "Gb" },
	{ .key = "lsc", .name = "b", .offset = 141, .count = kGridPoints, .stride = 8, .grid = kLscShape, .meaning = "lens-shading B gain", .unit = "gain", .label = "B" },
};

inline constexpr layout_field kPdafFields[] = {
	{ .key = "pdaf", .name = "version", .offset = 3700, .meaning = "PDAF data version", .unit = "version" },
	{ .key = "pdaf", .name = "width", .offset = 3702, .meaning = "gain map width", .unit = "points" },
	{ .key = "pdaf", .name = "height", .offset = 3704, .meaning = "gain map height", .unit = "points" },
	{ .key = "pdaf", .name = "left", .offset = 3706, .count = kGridPoints, .stride = 2, .grid = kGainMapShape, .meaning = "left PD gain map", .unit = "gain" },
	{ .key = "pdaf", .name = "right", .offset = 4148, .count = kGridPoints, .stride = 2, .grid = kGainMapShape, .meaning = "right PD gain map", .unit = "gain" },
	{ .key = "pdaf", .name = "extra", .offset = 4590, .count = kPdafExtraWords, .stride = 2, .meaning = "words kept for the host", .unit = "raw", .given = field_given::or_zero },
	{ .key = "pdaf", .name = "coefficients", .offset = 4596, .encoding = be16_signed, .count = kPdConversionCoeffs, .stride = 2, .meaning = "PD conversion coefficients", .unit = "coefficient", .label = "conversion coefficients" },
};
/* What camhost lot screens of the shared blocks; af.range is the travel from infinity to macro. */
inline constexpr layout_screen kScreened[] = {
	{ .key = "awb", .name = "r_over_gr" },
	{ .key = "awb", .name = "b_over_gr" },
	{ .key = "awb", .name = "gb_over_gr" },
	{ .key = "af", .name = "infinity" },
	{ .key = "af", .name = "macro", .minus = "infinity", .difference = "range" },
	{ .key = "lsc", .name = "r", .statistic = screen_statistic::shading },
	{ .key = "lsc", .name = "gr", .statistic = screen_statistic::shading },
	{ .key = "lsc", .name = "gb", .statistic = screen_statistic::shading },
	{ .key = "lsc", .name = "b", .statistic = screen_statistic::shading },
	{ .key = "pdaf", .name = "left", .statistic = screen_statistic::extremes },
	{ .key = "pdaf", .name = "right", .statistic = screen_statistic::extremes },
};
// clang-format on

/* The shared fields together, for the shared steps' names (rear/otp_map.h). */
inline constexpr auto kSharedFields =
	layout_join(kIdentityFields, kAfFields, kAwbFields, kLscFields, kPdafFields);

} // namespace rear_layout
