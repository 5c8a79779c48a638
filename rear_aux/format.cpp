// SPDX-License-Identifier: Apache-2.0
/*
 * Rear auxiliary module: the format and items entries, module identity
 * and the AF codes with their margin and lens-sag correction.
 */
#include "rear/af_tuning.h"
#include "frame/diagnostics.h"
#include "rear_aux/otp_map.h"
#include "rear_aux/rear_aux.h"
#include "rear/blocks.h"

using namespace rear_aux_otp;

namespace {

/*
 * The measured codes are widened for the lens's sag when it faces up or
 * down: the macro code moves 30 + 16 % of the range outwards, capped at
 * the driver's top code, and the infinity code 25 + 20 % of the range
 * inwards, floored at 0.
 */
constexpr double kMacroMargin = 30.0;
constexpr double kMacroRangeShare = 0.16;
constexpr int32_t kMacroCodeMax = 1023;
constexpr double kInfinityMargin = 25.0;
constexpr double kInfinityRangeShare = 0.2;

struct af_codes {
	int32_t macro;
	int32_t infinity;
};

af_codes corrected_af_codes(int16_t macro, int16_t infinity)
{
	/*
	 * The range goes through single precision as an unsigned number, so a
	 * macro code below the infinity code gives a range near 2^32.
	 */
	const int32_t difference = int32_t(macro) - int32_t(infinity);
	const double range = static_cast<double>(static_cast<float>(static_cast<uint32_t>(difference)));

	int32_t new_macro = i32_from_double((kMacroMargin + range * kMacroRangeShare) + macro);
	if (new_macro >= kMacroCodeMax)
		new_macro = kMacroCodeMax;

	int32_t new_infinity;
	if (kInfinityMargin + range * kInfinityRangeShare > infinity)
		new_infinity = 0;
	else
		new_infinity = i32_from_double((-kInfinityMargin - range * kInfinityRangeShare) + infinity);
	return { .macro = new_macro, .infinity = new_infinity };
}

/* The record keeps the low 16 bits of a code. */
int16_t af_field(int32_t code)
{
	return static_cast<int16_t>(static_cast<uint16_t>(code));
}

} // namespace

static void EEPROM_FN(_read_info)(eeprom_ctrl_t *ctrl)
{
	if (!rear_store_identity(__func__, ctrl))
		return;
	SENSOR_LOW("module_id = 0x%x,20%d-%d-%d\n", module_info_t.module_id, module_info_t.year,
		   module_info_t.month, module_info_t.day);
}

static void EEPROM_FN(_eeprom_format_afdata)(eeprom_ctrl_t *ctrl)
{
	if (!rear_decode_af_codes(__func__, ctrl))
		return;

	const uint8_t *data = ctrl->raw_data;
	af_calib_t &af = ctrl->af_calib;
	SENSOR_ERROR("UP DAC %d,DOWN DAC %d, UP_DOWN DAC %d\n",
		     static_cast<int16_t>(otp_be16(data, kAfUp)),
		     static_cast<int16_t>(otp_be16(data, kAfDown)),
		     static_cast<int16_t>(otp_be16(data, kAfUpDown)));

	const int16_t macro = af.macro_dac;
	const int16_t infinity = af.infinity_dac;
	SENSOR_ERROR("[morvek af otp] AF OTP(horizontal) DAC: macro %d infinity %d dac range %d\n",
		     macro, infinity, int32_t(macro) - int32_t(infinity));

	const af_codes corrected = corrected_af_codes(macro, infinity);
	af.macro_dac = af_field(corrected.macro);
	af.infinity_dac = af_field(corrected.infinity);
	af.starting_dac = af_field(corrected.infinity);
	SENSOR_ERROR("[morvek af otp] AF new DAC with margin and lens sag: macro %d infinity %d "
		     "dac range %d\n",
		     corrected.macro, corrected.infinity, corrected.macro - corrected.infinity);
	SENSOR_ERROR("EXIT %s\n", __func__);
}

void EEPROM_FN(_eeprom_format_calibration_data)(eeprom_ctrl_t *ctrl)
{
	if (!rear_otp_buffer_usable(__func__, ctrl))
		return;

	EEPROM_FN(_read_info)(ctrl);
	EEPROM_FN(_eeprom_format_wbdata)(ctrl, awb_line_label::d65);
	EEPROM_FN(_eeprom_format_lensshading)(ctrl);
	rear_clear_af_codes(ctrl->af_calib);
	EEPROM_FN(_eeprom_format_afdata)(ctrl);
	EEPROM_FN(_eeprom_format_pdafgain)(ctrl);
}

void EEPROM_FN(_eeprom_get_calibration_items)(eeprom_ctrl_t *ctrl)
{
	/* No dual-camera data on this module. */
	rear_report_calibration_items(__func__, ctrl, 0);
}
