/* SPDX-License-Identifier: Apache-2.0 */
/*
 * OTP map of the front module (IMX376): the offsets of its family's
 * description, front/layout.h, named for the code. Nothing at or beyond
 * kOtpReadEnd is read.
 */
#pragma once

#include <cstdint>

#include "frame/otp.h"
#include "front/layout.h"

namespace front_otp {

inline constexpr std::span<const layout_field> kFields = kFrontLayout.fields;

/* Module information: tested and logged, never stored. Bytes 5-35 are not decoded. */
inline constexpr otp_block kModuleInfo = layout_block_named(kFrontLayout, "module_info").bytes;
inline constexpr uint32_t kModuleId = layout_offset(kFields, "identity", "module_id");
inline constexpr uint32_t kYear = layout_offset(kFields, "identity", "year"); /* year - 2000 */
inline constexpr uint32_t kMonth = layout_offset(kFields, "identity", "month");
inline constexpr uint32_t kDay = layout_offset(kFields, "identity", "day");

/* White balance, x1024 fixed point; bytes 67-69 and 76-81 are not decoded. */
inline constexpr otp_block kAwb = layout_block_named(kFrontLayout, "awb").bytes;
inline constexpr uint32_t kAwbRGr = layout_offset(kFields, "awb", "r_over_gr");
inline constexpr uint32_t kAwbBGr = layout_offset(kFields, "awb", "b_over_gr");
inline constexpr uint32_t kAwbGbGr = layout_offset(kFields, "awb", "gb_over_gr");

/* 221 grid points of 8 bytes: R, Gr, Gb, B, 2 bytes each; bytes 111-114 are not decoded. */
inline constexpr otp_block kLsc = layout_block_named(kFrontLayout, "lsc").bytes;
inline constexpr uint32_t kLscGrid = layout_offset(kFields, "lsc", "r");

/* Crosstalk data, exported whole and opaque to this library. */
inline constexpr otp_block kCrosstalk = layout_block_named(kFrontLayout, "crosstalk").bytes;
inline constexpr layout_export kCrosstalkExport = layout_export_of(kFrontLayout, "crosstalk");
inline constexpr uint32_t kCrosstalkData = kCrosstalkExport.first;
inline constexpr uint32_t kCrosstalkDataBytes = kCrosstalkExport.bytes;

inline constexpr uint32_t kOtpReadEnd = 2448;

} // namespace front_otp

static_assert(otp_block_well_formed(front_otp::kModuleInfo));
static_assert(otp_block_well_formed(front_otp::kAwb));
static_assert(otp_block_well_formed(front_otp::kLsc));
static_assert(otp_block_well_formed(front_otp::kCrosstalk));
static_assert(front_otp::kDay < front_otp::kModuleInfo.checksum);
static_assert(front_otp::kAwbGbGr + 2 <= front_otp::kAwb.checksum);
static_assert(front_otp::kLscGrid + kGridPoints * kLscPointBytes == front_otp::kLsc.last + 1);
static_assert(layout_offset(front_otp::kFields, "lsc", "gr") == front_otp::kLscGrid + 2);
static_assert(layout_offset(front_otp::kFields, "lsc", "gb") == front_otp::kLscGrid + 4);
static_assert(layout_offset(front_otp::kFields, "lsc", "b") == front_otp::kLscGrid + 6);
static_assert(front_otp::kCrosstalkData == front_otp::kCrosstalk.first);
static_assert(front_otp::kCrosstalkData + front_otp::kCrosstalkDataBytes ==
	      front_otp::kCrosstalk.last + 1);
static_assert(otp_block_extent(front_otp::kCrosstalk) == front_otp::kOtpReadEnd);
static_assert(front_otp::kOtpReadEnd <= kFrontLayout.image_bytes);
