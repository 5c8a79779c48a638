/* SPDX-License-Identifier: Apache-2.0 */
/*
 * OTP map of the rear auxiliary module (IMX376), decimal byte offsets into
 * raw_data. Multi-byte values are big-endian. The identity, AF, AWB, LSC
 * and PDAF blocks are those of rear/otp_map.h, which the shared steps
 * read; where the rear main module keeps its ArcSoft block this one keeps
 * a crosstalk block. There is no dual-camera AEC block.
 */
#pragma once

#include <cstdint>

#include "frame/otp.h"
#include "rear/otp_map.h"

namespace rear_aux_otp {

/* Module identity, bytes 1-4; no flag, no checksum. */
inline constexpr uint32_t kModuleId = 1;
inline constexpr uint32_t kYear = 2;	/* year - 2000 */
inline constexpr uint32_t kMonth = 3;
inline constexpr uint32_t kDay = 4;

/* Codes as measured, corrected by the AF step. */
inline constexpr otp_block kAf = { .flag = 66, .first = 67, .last = 81, .checksum = 82 };
inline constexpr uint32_t kAfInfinity = 68;
inline constexpr uint32_t kAfMacro = 70;
inline constexpr uint32_t kAfDown = 76;
inline constexpr uint32_t kAfUp = 78;
inline constexpr uint32_t kAfUpDown = 80;

inline constexpr otp_block kAwb = { .flag = 86, .first = 87, .last = 101, .checksum = 102 };
inline constexpr uint32_t kAwbGbGrForm = 88;	/* 0: store the reciprocal of Gb/Gr */
inline constexpr uint32_t kAwbRGr = 90;
inline constexpr uint32_t kAwbBGr = 92;
inline constexpr uint32_t kAwbGbGr = 94;

/* 221 grid points of R, Gr, Gb, B, 2 bytes each, from byte 135. */
inline constexpr otp_block kLsc = { .flag = 130, .first = 131, .last = 1902, .checksum = 1903 };
inline constexpr uint32_t kLscGrid = 135;

inline constexpr otp_block kPdaf = { .flag = 3698, .first = 3699, .last = 4691, .checksum = 4692 };
inline constexpr uint32_t kPdafVersion = 3700;
inline constexpr uint32_t kPdafMapWidth = 3702;
inline constexpr uint32_t kPdafMapHeight = 3704;
inline constexpr uint32_t kPdafLeftGain = 3706;	/* 221 words */
inline constexpr uint32_t kPdafRightGain = 4148;	/* 221 words */
inline constexpr uint32_t kPdafExtra = 4590;	/* three words */
inline constexpr uint32_t kPdafConversionCoeff = 4596;	/* 48 two's complement words */

/* Crosstalk data, opaque here and exported whole; the data is the checksum range. */
inline constexpr otp_block kCrosstalk = { .flag = 4962, .first = 4963, .last = 5522, .checksum = 5523 };
inline constexpr uint32_t kCrosstalkData = 4963;
inline constexpr uint32_t kCrosstalkDataBytes = 560;

} // namespace rear_aux_otp

static_assert(REAR_SHARED_OFFSETS(rear_aux_otp) == REAR_SHARED_OFFSETS(rear_otp));
static_assert(otp_block_well_formed(rear_aux_otp::kCrosstalk));
static_assert(rear_aux_otp::kCrosstalkData == rear_aux_otp::kCrosstalk.first);
static_assert(rear_aux_otp::kCrosstalkData + rear_aux_otp::kCrosstalkDataBytes ==
	      rear_aux_otp::kCrosstalk.last + 1);
static_assert(otp_block_extent(rear_aux_otp::kCrosstalk) == 5524);
static_assert(otp_block_extent(rear_aux_otp::kPdaf) == 4693);
