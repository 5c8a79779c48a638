// SPDX-License-Identifier: Apache-2.0
/*
 * Rear auxiliary module: fit the focus actuator's tuning to the module's
 * AF range. The format entry has already widened the measured codes, so
 * the steps start at the infinity code and span exactly up to the macro
 * code.
 */
#include "rear/af_tuning.h"
#include "frame/diagnostics.h"
#include "rear_aux/rear_aux.h"

namespace {

/* Codes per step, scaled by qvalue, in single precision; a negative range gives 0. */
uint32_t code_per_step_for(int32_t range, uint16_t total_steps, uint16_t qvalue)
{
	return u32_from_float(static_cast<float>(range) / static_cast<float>(total_steps) *
			      static_cast<float>(qvalue));
}

} // namespace

int EEPROM_FN(_autofocus_calibration)(eeprom_ctrl_t *ctrl)
{
	SENSOR_DBG("Enter\n");
	if (!ctrl)
		return 1;

	EEPROM_FN(_eeprom_get_crosstalk)(ctrl);

	if (!ctrl->actuator_tuning)
		return 1;
	actuator_tuning_t &tuning = ctrl->actuator_tuning->tuning;

	uint16_t total_steps;
	uint16_t qvalue;
	if (!af_tuning_usable(__func__, tuning, total_steps, qvalue))
		return 0;

	const uint16_t macro = static_cast<uint16_t>(ctrl->af_calib.macro_dac);
	const uint16_t infinity = static_cast<uint16_t>(ctrl->af_calib.infinity_dac);
	uint32_t per_step;
	if (macro == kNoAfCalibration) {
		per_step = qvalue;
	} else {
		SENSOR_ERROR("[morvek af otp] marco: %d, infinity: %d\n", macro, infinity);
		per_step = code_per_step_for(int32_t(macro) - int32_t(infinity), total_steps, qvalue);
		tuning.initial_code = static_cast<int16_t>(infinity);
	}
	tuning.region_params[0].code_per_step = static_cast<uint16_t>(per_step);

	SENSOR_ERROR("[morvek af otp] adjusted code_per_step: %d, qvalue: %d\n", per_step, qvalue);
	return 1;
}
