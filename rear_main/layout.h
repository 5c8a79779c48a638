/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The rear main module (IMX486) family, described once: its OTP blocks
 * and fields, its side file, and how the host powers the module and reads
 * its EEPROM. Decimal byte offsets into raw_data; multi-byte values are
 * big-endian. Identity, AF, AWB, LSC and PDAF are the shared rear parts
 * (rear/layout.h); the plug-in's names for the offsets are in
 * rear_main/otp_map.h, the tools' tables in model/modules.cpp.
 */
#pragma once

#include <cstdint>

#include "frame/eeprom_lib_desc.h"
#include "frame/layout_types.h"
#include "rear/layout.h"

namespace rear_main_layout {

using enum field_encoding;

// clang-format off
/* Dual-camera AEC references; OTP order differs from the record's. */
inline constexpr layout_block kAec = { .name = "aec", .bytes = { .flag = 3682, .first = 3683, .last = 3694, .checksum = 3695 }, .fills = calib_record::dual_aec,
	.report = "brightness ratio {brightness_ratio}, master gain {master_gain} / {master_linecount} lines, aux gain {aux_gain} / {aux_linecount} lines" };
/* ArcSoft dual-camera calibration: byte 4963 is checksummed, not exported; 2048 data bytes follow. */
inline constexpr layout_block kArcsoft = { .name = "arcsoft", .bytes = { .flag = 4962, .first = 4963, .last = 7011, .checksum = 7012 },
	.report = kExportReport };

inline constexpr layout_block kBlocks[] = {
	rear_layout::kAf, rear_layout::kAwb, rear_layout::kLsc, kAec, rear_layout::kPdaf, kArcsoft,
};

inline constexpr layout_field kAecFields[] = {
	{ .key = "aec", .name = "brightness_ratio", .offset = 3684, .meaning = "main to auxiliary brightness ratio", .unit = "ratio" },
	{ .key = "aec", .name = "master_gain", .offset = 3686, .meaning = "reference gain, main camera", .unit = "gain" },
	{ .key = "aec", .name = "master_linecount", .offset = 3688, .meaning = "reference exposure, main camera", .unit = "lines" },
	{ .key = "aec", .name = "aux_gain", .offset = 3690, .meaning = "reference gain, auxiliary camera", .unit = "gain" },
	{ .key = "aec", .name = "aux_linecount", .offset = 3692, .meaning = "reference exposure, auxiliary camera", .unit = "lines" },
};

inline constexpr layout_field kArcsoftFields[] = {
	{ .key = "arcsoft", .name = "lead", .offset = 4963, .encoding = u8, .meaning = "checksummed, not exported", .unit = "raw", .given = field_given::or_zero },
	{ .key = "arcsoft", .name = "bytes", .offset = 4964, .encoding = bytes, .count = 2048, .stride = 1, .meaning = "ArcSoft dual-camera calibration", .unit = "raw" },
};
/* The dual-camera AEC values are the sensor's register codes, screened as stored. */
inline constexpr layout_screen kAecScreened[] = {
	{ .key = "aec", .name = "brightness_ratio", .unit = "code" },
	{ .key = "aec", .name = "master_gain", .unit = "code" },
	{ .key = "aec", .name = "master_linecount", .unit = "code" },
	{ .key = "aec", .name = "aux_gain", .unit = "code" },
	{ .key = "aec", .name = "aux_linecount", .unit = "code" },
};
// clang-format on

inline constexpr auto kScreened = layout_join(rear_layout::kScreened, kAecScreened);

inline constexpr auto kFields =
	layout_join(rear_layout::kIdentityFields, rear_layout::kAfFields, rear_layout::kAwbFields,
		    rear_layout::kLscFields, kAecFields, rear_layout::kPdafFields, kArcsoftFields);

inline constexpr layout_export kExports[] = {
	{ .file = "arcsoft_calibration_data.bin", .block = "arcsoft", .first = 4964, .bytes = 2048 },
};

} // namespace rear_main_layout

inline constexpr family_layout kRearMainLayout = {
	.family = "rear_main",
	.title = "rear main",
	.image_bytes = rear_layout::kImageBytes,
	.blocks = rear_main_layout::kBlocks,
	.fields = rear_main_layout::kFields,
	.exports = rear_main_layout::kExports,
	.screened = rear_main_layout::kScreened,
	.actuator_fit = actuator_fit_rule::with_margins,
	.exports_module_info = true,
};

static_assert(layout_well_formed(kRearMainLayout));

/* Power-up, read and power-down, as the descriptor gives them to the host. */
inline constexpr eeprom_family_desc kRearMainAccess = {
	.power_up = {
		power_line(0, kLineLow, 5),
		power_supply(1, 1),
		power_supply(2, 1),
		power_supply(0, 1),
		power_line(6, kLineHigh, 5),
		power_clock(0, kClock24MHz, 10),
		power_line(0, kLineHigh, 10),
	},
	.power_up_count = 7,
	.power_down = {
		power_clock(0, 0, 1),
		power_line(0, kLineLow, 5),
		power_line(6, kLineLow, 5),
		power_supply(0, 1),
		power_supply(2, 1),
		power_supply(1, 1),
	},
	.power_down_count = 6,
	.bus_setting = 0,
	.slave_addr = 0xa0,
	.read = eeprom_read_from_start(kRearMainLayout.image_bytes, 0),
};
