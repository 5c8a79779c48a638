/* SPDX-License-Identifier: Apache-2.0 */
/*
 * OTP map of the front module (IMX376), decimal byte offsets into
 * raw_data. Multi-byte values are big-endian. Nothing at or beyond
 * kOtpReadEnd is read.
 */
#pragma once

#include <cstdint>

#include "frame/eeprom_lib_desc.h"
#include "frame/otp.h"

namespace front_otp {

/* Module information: tested and logged, never stored. Bytes 5-35 are not decoded. */
inline constexpr otp_block kModuleInfo = { .flag = 0, .first = 1, .last = 35, .checksum = 36 };
inline constexpr uint32_t kModuleId = 1;
inline constexpr uint32_t kYear = 2;	/* year - 2000 */
inline constexpr uint32_t kMonth = 3;
inline constexpr uint32_t kDay = 4;

/* White balance, x1024 fixed point; bytes 67-69 and 76-81 are not decoded. */
inline constexpr otp_block kAwb = { .flag = 66, .first = 67, .last = 81, .checksum = 82 };
inline constexpr uint32_t kAwbRGr = 70;
inline constexpr uint32_t kAwbBGr = 72;
inline constexpr uint32_t kAwbGbGr = 74;

/* 221 grid points of 8 bytes: R, Gr, Gb, B, 2 bytes each; bytes 111-114 are not decoded. */
inline constexpr otp_block kLsc = { .flag = 110, .first = 111, .last = 1882, .checksum = 1883 };
inline constexpr uint32_t kLscGrid = 115;

/* Crosstalk data, exported whole and opaque to this library. */
inline constexpr otp_block kCrosstalk = {
	.flag = 1886, .first = 1887, .last = 2446, .checksum = 2447
};
inline constexpr uint32_t kCrosstalkData = 1887;
inline constexpr uint32_t kCrosstalkDataBytes = 560;

inline constexpr uint32_t kOtpReadEnd = 2448;

} // namespace front_otp

static_assert(otp_block_well_formed(front_otp::kModuleInfo));
static_assert(otp_block_well_formed(front_otp::kAwb));
static_assert(otp_block_well_formed(front_otp::kLsc));
static_assert(otp_block_well_formed(front_otp::kCrosstalk));
static_assert(front_otp::kDay < front_otp::kModuleInfo.checksum);
static_assert(front_otp::kAwbGbGr + 2 <= front_otp::kAwb.checksum);
static_assert(front_otp::kLscGrid + kGridPoints * kLscPointBytes == front_otp::kLsc.last + 1);
static_assert(front_otp::kCrosstalkData == front_otp::kCrosstalk.first);
static_assert(front_otp::kCrosstalkData + front_otp::kCrosstalkDataBytes ==
	      front_otp::kCrosstalk.last + 1);
static_assert(otp_block_extent(front_otp::kCrosstalk) == front_otp::kOtpReadEnd);
static_assert(front_otp::kOtpReadEnd <= kFrontEepromBytes);
