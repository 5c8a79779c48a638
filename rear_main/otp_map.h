/* SPDX-License-Identifier: Apache-2.0 */
/*
 * OTP map of the rear main module (IMX486): the offsets of its family's
 * description, rear_main/layout.h, named for the code. The identity, AF,
 * AWB, LSC and PDAF blocks are those of rear/otp_map.h, which the shared
 * steps read.
 */
#pragma once

#include <cstdint>

#include "frame/otp.h"
#include "rear/otp_map.h"
#include "rear_main/layout.h"

namespace rear_main_otp {

inline constexpr std::span<const layout_field> kFields = kRearMainLayout.fields;

/* Module identity, bytes 1-4; no flag, no checksum. */
inline constexpr uint32_t kModuleId = layout_offset(kFields, "identity", "module_id");
inline constexpr uint32_t kYear = layout_offset(kFields, "identity", "year"); /* year - 2000 */
inline constexpr uint32_t kMonth = layout_offset(kFields, "identity", "month");
inline constexpr uint32_t kDay = layout_offset(kFields, "identity", "day");

inline constexpr otp_block kAf = layout_block_named(kRearMainLayout, "af").bytes;
inline constexpr uint32_t kAfInfinity = layout_offset(kFields, "af", "infinity");
inline constexpr uint32_t kAfMacro = layout_offset(kFields, "af", "macro");
inline constexpr uint32_t kAfDown = layout_offset(kFields, "af", "down");
inline constexpr uint32_t kAfUp = layout_offset(kFields, "af", "up");
inline constexpr uint32_t kAfUpDown = layout_offset(kFields, "af", "up_down");

inline constexpr otp_block kAwb = layout_block_named(kRearMainLayout, "awb").bytes;
inline constexpr uint32_t kAwbGbGrForm = layout_offset(kFields, "awb", "gb_gr_form"); /* 0: store the reciprocal of Gb/Gr */
inline constexpr uint32_t kAwbRGr = layout_offset(kFields, "awb", "r_over_gr");
inline constexpr uint32_t kAwbBGr = layout_offset(kFields, "awb", "b_over_gr");
inline constexpr uint32_t kAwbGbGr = layout_offset(kFields, "awb", "gb_over_gr");

/* 221 grid points of R, Gr, Gb, B, 2 bytes each. */
inline constexpr otp_block kLsc = layout_block_named(kRearMainLayout, "lsc").bytes;
inline constexpr uint32_t kLscGrid = layout_offset(kFields, "lsc", "r");

/* Dual-camera AEC references; OTP order differs from the record's. */
inline constexpr otp_block kAec = layout_block_named(kRearMainLayout, "aec").bytes;
inline constexpr uint32_t kAecBrightnessRatio = layout_offset(kFields, "aec", "brightness_ratio");
inline constexpr uint32_t kAecRefMasterGain = layout_offset(kFields, "aec", "master_gain");
inline constexpr uint32_t kAecRefMasterLinecount = layout_offset(kFields, "aec", "master_linecount");
inline constexpr uint32_t kAecRefAuxGain = layout_offset(kFields, "aec", "aux_gain");
inline constexpr uint32_t kAecRefAuxLinecount = layout_offset(kFields, "aec", "aux_linecount");

inline constexpr otp_block kPdaf = layout_block_named(kRearMainLayout, "pdaf").bytes;
inline constexpr uint32_t kPdafVersion = layout_offset(kFields, "pdaf", "version");
inline constexpr uint32_t kPdafMapWidth = layout_offset(kFields, "pdaf", "width");
inline constexpr uint32_t kPdafMapHeight = layout_offset(kFields, "pdaf", "height");
inline constexpr uint32_t kPdafLeftGain = layout_offset(kFields, "pdaf", "left");	/* 221 words */
inline constexpr uint32_t kPdafRightGain = layout_offset(kFields, "pdaf", "right");	/* 221 words */
inline constexpr uint32_t kPdafExtra = layout_offset(kFields, "pdaf", "extra");	/* three words */
inline constexpr uint32_t kPdafConversionCoeff = layout_offset(kFields, "pdaf", "coefficients");	/* 48 two's complement words */

/* ArcSoft dual-camera calibration, exported whole; byte 4963 is not copied. */
inline constexpr otp_block kArcsoft = layout_block_named(kRearMainLayout, "arcsoft").bytes;
inline constexpr layout_export kArcsoftExport = layout_export_of(kRearMainLayout, "arcsoft");
inline constexpr uint32_t kArcsoftData = kArcsoftExport.first;
inline constexpr uint32_t kArcsoftDataBytes = kArcsoftExport.bytes;

} // namespace rear_main_otp

static_assert(REAR_SHARED_OFFSETS(rear_main_otp) == REAR_SHARED_OFFSETS(rear_otp));
static_assert(otp_block_well_formed(rear_main_otp::kAec));
static_assert(otp_block_well_formed(rear_main_otp::kArcsoft));
static_assert(rear_main_otp::kArcsoftData + rear_main_otp::kArcsoftDataBytes ==
	      rear_main_otp::kArcsoft.last + 1);
static_assert(otp_block_extent(rear_main_otp::kArcsoft) <= kRearMainLayout.image_bytes);
