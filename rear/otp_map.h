/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The OTP blocks both rear modules keep at the same offsets: identity, AF,
 * AWB, LSC and PDAF, read by the shared steps of rear/blocks.cpp. The
 * offsets are those of the shared description, rear/layout.h, named here
 * for the code. Each rear family's map (its folder's otp_map.h)
 * names them again from its own family's description and is checked
 * against this one.
 */
#pragma once

#include <cstdint>

#include "frame/otp.h"
#include "rear/layout.h"

namespace rear_otp {

inline constexpr std::span<const layout_field> kFields = rear_layout::kSharedFields;

/* Module identity, bytes 1-4; no flag, no checksum. */
inline constexpr uint32_t kModuleId = layout_offset(kFields, "identity", "module_id");
inline constexpr uint32_t kYear = layout_offset(kFields, "identity", "year"); /* year - 2000 */
inline constexpr uint32_t kMonth = layout_offset(kFields, "identity", "month");
inline constexpr uint32_t kDay = layout_offset(kFields, "identity", "day");
inline constexpr uint32_t kIdentityExtent = kDay + 1;

inline constexpr otp_block kAf = rear_layout::kAf.bytes;
inline constexpr uint32_t kAfInfinity = layout_offset(kFields, "af", "infinity");
inline constexpr uint32_t kAfMacro = layout_offset(kFields, "af", "macro");
inline constexpr uint32_t kAfDown = layout_offset(kFields, "af", "down");
inline constexpr uint32_t kAfUp = layout_offset(kFields, "af", "up");
inline constexpr uint32_t kAfUpDown = layout_offset(kFields, "af", "up_down");

inline constexpr otp_block kAwb = rear_layout::kAwb.bytes;
inline constexpr uint32_t kAwbGbGrForm = layout_offset(kFields, "awb", "gb_gr_form"); /* 0: store the reciprocal of Gb/Gr */
inline constexpr uint32_t kAwbRGr = layout_offset(kFields, "awb", "r_over_gr");
inline constexpr uint32_t kAwbBGr = layout_offset(kFields, "awb", "b_over_gr");
inline constexpr uint32_t kAwbGbGr = layout_offset(kFields, "awb", "gb_over_gr");

inline constexpr otp_block kLsc = rear_layout::kLsc.bytes;
inline constexpr uint32_t kLscGrid = layout_offset(kFields, "lsc", "r");

inline constexpr otp_block kPdaf = rear_layout::kPdaf.bytes;
inline constexpr uint32_t kPdafVersion = layout_offset(kFields, "pdaf", "version");
inline constexpr uint32_t kPdafMapWidth = layout_offset(kFields, "pdaf", "width");
inline constexpr uint32_t kPdafMapHeight = layout_offset(kFields, "pdaf", "height");
inline constexpr uint32_t kPdafLeftGain = layout_offset(kFields, "pdaf", "left");
inline constexpr uint32_t kPdafRightGain = layout_offset(kFields, "pdaf", "right");
inline constexpr uint32_t kPdafExtra = layout_offset(kFields, "pdaf", "extra");
inline constexpr uint32_t kPdafConversionCoeff = layout_offset(kFields, "pdaf", "coefficients");

} // namespace rear_otp

/* The shared offsets as one value, so that a module's map is checked in one assertion. */
struct rear_shared_offsets {
	uint32_t module_id, year, month, day;
	otp_block af;
	uint32_t af_infinity, af_macro, af_down, af_up, af_up_down;
	otp_block awb;
	uint32_t awb_gb_gr_form, awb_r_gr, awb_b_gr, awb_gb_gr;
	otp_block lsc;
	uint32_t lsc_grid;
	otp_block pdaf;
	uint32_t pdaf_version, pdaf_map_width, pdaf_map_height, pdaf_left_gain, pdaf_right_gain,
		pdaf_extra, pdaf_conversion_coeff;

	constexpr bool operator==(const rear_shared_offsets &) const = default;
};

/* Names the shared offsets of the map namespace ns in the order of rear_shared_offsets. */
#define REAR_SHARED_OFFSETS(ns)                                                               \
	rear_shared_offsets                                                                   \
	{                                                                                     \
		ns::kModuleId, ns::kYear, ns::kMonth, ns::kDay, ns::kAf, ns::kAfInfinity,     \
			ns::kAfMacro, ns::kAfDown, ns::kAfUp, ns::kAfUpDown, ns::kAwb,        \
			ns::kAwbGbGrForm, ns::kAwbRGr, ns::kAwbBGr, ns::kAwbGbGr, ns::kLsc,   \
			ns::kLscGrid, ns::kPdaf, ns::kPdafVersion, ns::kPdafMapWidth,         \
			ns::kPdafMapHeight, ns::kPdafLeftGain, ns::kPdafRightGain,            \
			ns::kPdafExtra, ns::kPdafConversionCoeff                              \
	}

static_assert(otp_block_well_formed(rear_otp::kAf));
static_assert(otp_block_well_formed(rear_otp::kAwb));
static_assert(otp_block_well_formed(rear_otp::kLsc));
static_assert(otp_block_well_formed(rear_otp::kPdaf));
static_assert(rear_otp::kLscGrid + kGridPoints * kLscPointBytes == rear_otp::kLsc.last + 1);
static_assert(rear_otp::kPdafLeftGain + 2 * kGridPoints == rear_otp::kPdafRightGain);
static_assert(rear_otp::kPdafRightGain + 2 * kGridPoints == rear_otp::kPdafExtra);
static_assert(rear_otp::kPdafExtra + 2 * kPdafExtraWords == rear_otp::kPdafConversionCoeff);
static_assert(rear_otp::kPdafConversionCoeff + 2 * kPdConversionCoeffs == rear_otp::kPdaf.last + 1);
/* The grid's four channels follow R at 2, 4 and 6 bytes, as otp_fill_lsc_tables reads them. */
static_assert(layout_offset(rear_otp::kFields, "lsc", "gr") == rear_otp::kLscGrid + 2);
static_assert(layout_offset(rear_otp::kFields, "lsc", "gb") == rear_otp::kLscGrid + 4);
static_assert(layout_offset(rear_otp::kFields, "lsc", "b") == rear_otp::kLscGrid + 6);
