/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The rear auxiliary module (IMX376) family, described once: its OTP
 * blocks and fields, its side file, and how the host powers the module
 * and reads its EEPROM. Decimal byte offsets into raw_data; multi-byte
 * values are big-endian. Identity, AF, AWB, LSC and PDAF are the shared
 * rear parts (rear/layout.h); where the rear main module keeps its ArcSoft
 * block this one keeps a crosstalk block, and there is no AEC block. The
 * plug-in's names for the offsets are in rear_aux/otp_map.h.
 */
#pragma once

#include <cstdint>

#include "frame/eeprom_lib_desc.h"
#include "frame/layout_types.h"
#include "rear/layout.h"

namespace rear_aux_layout {

using enum field_encoding;

// clang-format off
/* Crosstalk data, opaque here and exported whole; the data is the checksum range. */
inline constexpr layout_block kCrosstalk = { .name = "crosstalk", .bytes = { .flag = 4962, .first = 4963, .last = 5522, .checksum = 5523 },
	.report = kExportReport };

inline constexpr layout_block kBlocks[] = {
	rear_layout::kAf, rear_layout::kAwb, rear_layout::kLsc, rear_layout::kPdaf, kCrosstalk,
};

inline constexpr layout_field kCrosstalkFields[] = {
	{ .key = "crosstalk", .name = "bytes", .offset = 4963, .encoding = bytes, .count = 560, .stride = 1, .meaning = "sensor crosstalk calibration", .unit = "raw" },
};
// clang-format on

inline constexpr auto kFields =
	layout_join(rear_layout::kIdentityFields, rear_layout::kAfFields, rear_layout::kAwbFields,
		    rear_layout::kLscFields, rear_layout::kPdafFields, kCrosstalkFields);

inline constexpr layout_export kExports[] = {
	{ .file = "back_crosstalk_data.bin", .block = "crosstalk", .first = 4963, .bytes = 560 },
};

} // namespace rear_aux_layout

inline constexpr family_layout kRearAuxLayout = {
	.family = "rear_aux",
	.title = "rear auxiliary",
	.image_bytes = rear_layout::kImageBytes,
	.blocks = rear_aux_layout::kBlocks,
	.fields = rear_aux_layout::kFields,
	.exports = rear_aux_layout::kExports,
	.screened = rear_layout::kScreened,
	.af_codes = af_code_rule::widened,
	.actuator_fit = actuator_fit_rule::from_infinity,
	.exports_module_info = true,
};

static_assert(layout_well_formed(kRearAuxLayout));

/*
 * Power-up, read and power-down, as the descriptor gives them to the host.
 * Supplies come up 2, 1, 0 and go down 1, 2, 0; supply 1 waits 0 both ways.
 */
inline constexpr eeprom_family_desc kRearAuxAccess = {
	.power_up = {
		power_line(0, kLineLow, 1),
		power_supply(2, 1),
		power_supply(1, 0),
		power_supply(0, 1),
		power_line(6, kLineHigh, 5),
		power_clock(0, kClock24MHz, 1),
		power_line(0, kLineHigh, 10),
	},
	.power_up_count = 7,
	.power_down = {
		power_clock(0, 0, 1),
		power_line(0, kLineLow, 1),
		power_line(6, kLineLow, 5),
		power_supply(1, 0),
		power_supply(2, 1),
		power_supply(0, 1),
	},
	.power_down_count = 6,
	.bus_setting = 0,
	.slave_addr = 0xb0,
	.read = eeprom_read_from_start(kRearAuxLayout.image_bytes, 0),
};
