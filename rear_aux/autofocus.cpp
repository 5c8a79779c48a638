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
	const af_adjustment adj = af_adjustment_open(__func__, ctrl, EEPROM_FN(_eeprom_get_crosstalk));
	if (!adj.tuning)
		return adj.result;

	actuator_tuning_t &tuning = *adj.tuning;
	const uint16_t macro = adj.macro;
	const uint16_t infinity = adj.infinity;
	const uint16_t qvalue = adj.qvalue;
	uint32_t per_step;
	if (macro == kNoAfCalibration) {
		per_step = qvalue;
	} else {
		per_step = code_per_step_for(int32_t(macro) - int32_t(infinity), adj.total_steps,
					     qvalue);
		tuning.initial_code = static_cast<int16_t>(infinity);
	}
	tuning.region_params[0].code_per_step = static_cast<uint16_t>(per_step);

	SENSOR_ERROR("[morvek af otp] adjusted code_per_step: %d, qvalue: %d\n", per_step, qvalue);
	return 1;
}
