// SPDX-License-Identifier: Apache-2.0
/*
 * What a plug-in works out from the stored values rather than copying
 * them, each written once, as the module documentation gives it: the
 * white-balance ratios the record keeps, the AF codes (with the rear
 * auxiliary margins and lens-sag correction) and the actuator tuning an
 * AF adjustment leaves. Which rule applies is a property of the family's
 * description (af_codes, actuator_fit in frame/layout_types.h). Single
 * precision where the plug-ins compute in it, conversions written out.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "actuator/actuator_driver_table.h"
#include "frame/eeprom_ctrl.h"
#include "frame/layout_types.h"

namespace camhost {

/* The whole block lies inside the bytes given, its flag is 1 and its checksum matches. */
bool block_usable(std::span<const uint8_t> image, const otp_block &b);
/* The block sealing the fields of key usable; false when the family has no such block. */
bool key_usable(const family_layout &layout, std::span<const uint8_t> image, std::string_view key);

/* The ratios wb_calib_t holds, from a usable awb block. */
struct white_balance {
	float r_over_gr;
	float b_over_gr;
	float gr_over_gb;
};

/* awb.gb_gr_form, where the family stores it, not 0: Gb/Gr itself; else its reciprocal. */
white_balance record_white_balance(const family_layout &layout, std::span<const uint8_t> image);

struct af_codes {
	uint16_t macro = kNoAfCalibration;
	uint16_t infinity = kNoAfCalibration;
};

/*
 * The rear auxiliary rule: the range macro - infinity goes through single
 * precision as an unsigned number; macro moves out by 30 + 0.16 range,
 * capped at 1023, infinity in by 25 + 0.2 range, floored at 0.
 */
af_codes widened_af_codes(int16_t macro, int16_t infinity);

/* What af_calib_t must hold: kNoAfCalibration without a usable af block. */
af_codes record_af_codes(const family_layout &layout, std::span<const uint8_t> image);

/* The adjustment's result and the two tuning values it may change. */
struct fitted_tuning {
	int result;
	int16_t initial_code;
	uint16_t code_per_step; /* region 0's */
};

/* The AF adjustment on before with the record's codes; an unusable tuning gives result 0, unchanged. */
fitted_tuning fit_tuning(actuator_fit_rule rule, const actuator_tuning_t &before, af_codes codes);

} // namespace camhost
