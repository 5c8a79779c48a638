/* SPDX-License-Identifier: Apache-2.0 */
/*
 * OTP map of the rear main module (IMX486), decimal byte offsets into
 * raw_data. Multi-byte values are big-endian. The identity, AF, AWB, LSC
 * and PDAF blocks are those of rear/otp_map.h, which the shared steps read.
 */
#pragma once

#include <cstdint>

#include "frame/otp.h"
#include "rear/otp_map.h"

namespace rear_main_otp {

/* Module identity, bytes 1-4; no flag, no checksum. */
inline constexpr uint32_t kModuleId = 1;
inline constexpr uint32_t kYear = 2;	/* year - 2000 */
inline constexpr uint32_t kMonth = 3;
inline constexpr uint32_t kDay = 4;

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

/* Dual-camera AEC references; OTP order differs from the record's. */
inline constexpr otp_block kAec = { .flag = 3682, .first = 3683, .last = 3694, .checksum = 3695 };
inline constexpr uint32_t kAecBrightnessRatio = 3684;
inline constexpr uint32_t kAecRefMasterGain = 3686;
inline constexpr uint32_t kAecRefMasterLinecount = 3688;
inline constexpr uint32_t kAecRefAuxGain = 3690;
inline constexpr uint32_t kAecRefAuxLinecount = 3692;

inline constexpr otp_block kPdaf = { .flag = 3698, .first = 3699, .last = 4691, .checksum = 4692 };
inline constexpr uint32_t kPdafVersion = 3700;
inline constexpr uint32_t kPdafMapWidth = 3702;
inline constexpr uint32_t kPdafMapHeight = 3704;
inline constexpr uint32_t kPdafLeftGain = 3706;	/* 221 words */
inline constexpr uint32_t kPdafRightGain = 4148;	/* 221 words */
inline constexpr uint32_t kPdafExtra = 4590;	/* three words */
inline constexpr uint32_t kPdafConversionCoeff = 4596;	/* 48 two's complement words */

/* ArcSoft dual-camera calibration, exported whole; byte 4963 is not copied. */
inline constexpr otp_block kArcsoft = { .flag = 4962, .first = 4963, .last = 7011, .checksum = 7012 };
inline constexpr uint32_t kArcsoftData = 4964;
inline constexpr uint32_t kArcsoftDataBytes = 2048;

} // namespace rear_main_otp

static_assert(REAR_SHARED_OFFSETS(rear_main_otp) == REAR_SHARED_OFFSETS(rear_otp));
static_assert(otp_block_well_formed(rear_main_otp::kAec));
static_assert(otp_block_well_formed(rear_main_otp::kArcsoft));
static_assert(rear_main_otp::kArcsoftData + rear_main_otp::kArcsoftDataBytes ==
	      rear_main_otp::kArcsoft.last + 1);
