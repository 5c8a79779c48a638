/* SPDX-License-Identifier: Apache-2.0 */
/*
 * OTP map of the rear auxiliary module (IMX376), decimal byte offsets into
 * raw_data. Multi-byte values are big-endian. The identity, AF, AWB, LSC
 * and PDAF blocks sit where the rear main module keeps them and are taken
 * from its map by name; where the rear main module keeps its ArcSoft block
 * this one keeps a crosstalk block. There is no dual-camera AEC block.
 */
#pragma once

#include <cstdint>

#include "frame/otp.h"
#include "rear_main/otp_map.h"

namespace rear_aux_otp {

/* Module identity, bytes 1-4; no flag, no checksum. */
using rear_otp::kModuleId;
using rear_otp::kYear;
using rear_otp::kMonth;
using rear_otp::kDay;
using rear_otp::kIdentityExtent;

/* AF block 66-82: codes as measured, corrected by the AF step. */
using rear_otp::kAf;
using rear_otp::kAfInfinity;
using rear_otp::kAfMacro;
using rear_otp::kAfDown;
using rear_otp::kAfUp;
using rear_otp::kAfUpDown;

/* AWB block 86-102. */
using rear_otp::kAwb;
using rear_otp::kAwbGbGrForm;
using rear_otp::kAwbRGr;
using rear_otp::kAwbBGr;
using rear_otp::kAwbGbGr;

/* LSC block 130-1903: 221 grid points of R, Gr, Gb, B from byte 135. */
using rear_otp::kLsc;
using rear_otp::kLscGrid;
using rear_otp::kLscPointBytes;

/* PDAF block 3698-4692. */
using rear_otp::kPdaf;
using rear_otp::kPdafVersion;
using rear_otp::kPdafMapWidth;
using rear_otp::kPdafMapHeight;
using rear_otp::kPdafLeftGain;
using rear_otp::kPdafRightGain;
using rear_otp::kPdafExtra;
using rear_otp::kPdafConversionCoeff;

/* Crosstalk data, opaque here and exported whole; the data is the checksum range. */
inline constexpr otp_block kCrosstalk = { .flag = 4962, .first = 4963, .last = 5522, .checksum = 5523 };
inline constexpr uint32_t kCrosstalkData = kCrosstalk.first;
inline constexpr uint32_t kCrosstalkDataBytes = 560;

} // namespace rear_aux_otp

static_assert(otp_block_well_formed(rear_aux_otp::kCrosstalk));
static_assert(rear_aux_otp::kCrosstalkData + rear_aux_otp::kCrosstalkDataBytes ==
	      rear_aux_otp::kCrosstalk.last + 1);
static_assert(otp_block_extent(rear_aux_otp::kCrosstalk) == 5524);
static_assert(otp_block_extent(rear_aux_otp::kPdaf) == 4693);
