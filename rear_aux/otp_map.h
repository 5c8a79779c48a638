/* SPDX-License-Identifier: Apache-2.0 */
/*
 * OTP map of the rear auxiliary module (IMX376): the offsets of its
 * family's description, rear_aux/layout.h, named for the code. The
 * identity, AF, AWB, LSC and PDAF blocks are those of rear/otp_map.h,
 * which the shared steps read; where the rear main module keeps its
 * ArcSoft block this one keeps a crosstalk block. There is no dual-camera
 * AEC block.
 */
#pragma once

#include <cstdint>

#include "frame/otp.h"
#include "rear/otp_map.h"
#include "rear_aux/layout.h"

namespace rear_aux_otp {

inline constexpr std::span<const layout_field> kFields = kRearAuxLayout.fields;

/* Module identity, bytes 1-4; no flag, no checksum. */
inline constexpr uint32_t kModuleId = layout_offset(kFields, "identity", "module_id");
inline constexpr uint32_t kYear = layout_offset(kFields, "identity", "year"); /* year - 2000 */
inline constexpr uint32_t kMonth = layout_offset(kFields, "identity", "month");
inline constexpr uint32_t kDay = layout_offset(kFields, "identity", "day");

/* Codes as measured, corrected by the AF step. */
inline constexpr otp_block kAf = layout_block_named(kRearAuxLayout, "af").bytes;
inline constexpr uint32_t kAfInfinity = layout_offset(kFields, "af", "infinity");
inline constexpr uint32_t kAfMacro = layout_offset(kFields, "af", "macro");
inline constexpr uint32_t kAfDown = layout_offset(kFields, "af", "down");
inline constexpr uint32_t kAfUp = layout_offset(kFields, "af", "up");
inline constexpr uint32_t kAfUpDown = layout_offset(kFields, "af", "up_down");

inline constexpr otp_block kAwb = layout_block_named(kRearAuxLayout, "awb").bytes;
inline constexpr uint32_t kAwbGbGrForm = layout_offset(kFields, "awb", "gb_gr_form"); /* 0: store the reciprocal of Gb/Gr */
inline constexpr uint32_t kAwbRGr = layout_offset(kFields, "awb", "r_over_gr");
inline constexpr uint32_t kAwbBGr = layout_offset(kFields, "awb", "b_over_gr");
inline constexpr uint32_t kAwbGbGr = layout_offset(kFields, "awb", "gb_over_gr");

/* 221 grid points of R, Gr, Gb, B, 2 bytes each. */
inline constexpr otp_block kLsc = layout_block_named(kRearAuxLayout, "lsc").bytes;
inline constexpr uint32_t kLscGrid = layout_offset(kFields, "lsc", "r");

inline constexpr otp_block kPdaf = layout_block_named(kRearAuxLayout, "pdaf").bytes;
inline constexpr uint32_t kPdafVersion = layout_offset(kFields, "pdaf", "version");
inline constexpr uint32_t kPdafMapWidth = layout_offset(kFields, "pdaf", "width");
inline constexpr uint32_t kPdafMapHeight = layout_offset(kFields, "pdaf", "height");
inline constexpr uint32_t kPdafLeftGain = layout_offset(kFields, "pdaf", "left");	/* 221 words */
inline constexpr uint32_t kPdafRightGain = layout_offset(kFields, "pdaf", "right");	/* 221 words */
inline constexpr uint32_t kPdafExtra = layout_offset(kFields, "pdaf", "extra");	/* three words */
inline constexpr uint32_t kPdafConversionCoeff = layout_offset(kFields, "pdaf", "coefficients");	/* 48 two's complement words */

/* Crosstalk data, opaque here and exported whole; the data is the checksum range. */
inline constexpr otp_block kCrosstalk = layout_block_named(kRearAuxLayout, "crosstalk").bytes;
inline constexpr layout_export kCrosstalkExport = layout_export_of(kRearAuxLayout, "crosstalk");
inline constexpr uint32_t kCrosstalkData = kCrosstalkExport.first;
inline constexpr uint32_t kCrosstalkDataBytes = kCrosstalkExport.bytes;

} // namespace rear_aux_otp

static_assert(REAR_SHARED_OFFSETS(rear_aux_otp) == REAR_SHARED_OFFSETS(rear_otp));
static_assert(otp_block_well_formed(rear_aux_otp::kCrosstalk));
static_assert(rear_aux_otp::kCrosstalkData == rear_aux_otp::kCrosstalk.first);
static_assert(rear_aux_otp::kCrosstalkData + rear_aux_otp::kCrosstalkDataBytes ==
	      rear_aux_otp::kCrosstalk.last + 1);
static_assert(otp_block_extent(rear_aux_otp::kCrosstalk) == 5524);
static_assert(otp_block_extent(rear_aux_otp::kPdaf) == 4693);
