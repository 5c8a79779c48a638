/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The OTP blocks both rear modules keep at the same offsets: identity, AF,
 * AWB, LSC and PDAF, read by the shared steps of rear/blocks.cpp. Each
 * module's complete map (rear_main/otp_map.h, rear_aux/otp_map.h) writes
 * these numbers out again beside its own blocks and is checked against
 * this one, so that a reader holds one file beside a dump.
 */
#pragma once

#include <cstdint>

#include "frame/otp.h"

namespace rear_otp {

/* Module identity, bytes 1-4; no flag, no checksum. */
inline constexpr uint32_t kModuleId = 1;
inline constexpr uint32_t kYear = 2;	/* year - 2000 */
inline constexpr uint32_t kMonth = 3;
inline constexpr uint32_t kDay = 4;
inline constexpr uint32_t kIdentityExtent = kDay + 1;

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

inline constexpr otp_block kLsc = { .flag = 130, .first = 131, .last = 1902, .checksum = 1903 };
inline constexpr uint32_t kLscGrid = 135;

inline constexpr otp_block kPdaf = { .flag = 3698, .first = 3699, .last = 4691, .checksum = 4692 };
inline constexpr uint32_t kPdafVersion = 3700;
inline constexpr uint32_t kPdafMapWidth = 3702;
inline constexpr uint32_t kPdafMapHeight = 3704;
inline constexpr uint32_t kPdafLeftGain = 3706;
inline constexpr uint32_t kPdafRightGain = 4148;
inline constexpr uint32_t kPdafExtra = 4590;
inline constexpr uint32_t kPdafConversionCoeff = 4596;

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
