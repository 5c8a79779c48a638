// SPDX-License-Identifier: Apache-2.0
/*
 * Rear main module: fit the focus actuator's tuning to the module's
 * measured AF range. The start code goes 22.5 % of the range below the
 * infinity code and the steps end 16 % of the range beyond the macro code.
 */
#include "frame/diagnostics.h"
#include "rear/af_tuning.h"
#include "rear_main/rear_main.h"

namespace {

constexpr double kStartMargin = -0.225;
constexpr double kSpanFromStart = 1.385;	/* 1 + 0.225 + 0.16 */
constexpr double kSpanFromZero = 1.16;	/* start clamped at 0: infinity + 1.16 x range */

/* Codes per step, scaled by qvalue, computed in single precision. */
uint32_t code_per_step_for(double span, uint16_t total_steps, uint16_t qvalue)
{
	const float whole_span = static_cast<float>(u32_from_double(span));
	return u32_from_float(whole_span / static_cast<float>(total_steps) *
			      static_cast<float>(qvalue));
}

} // namespace

int EEPROM_FN(_autofocus_calibration)(eeprom_ctrl_t *ctrl)
{
	const af_adjustment adj =
		af_adjustment_open(__func__, ctrl, EEPROM_FN(_eeprom_format_arcsoft));
	if (!adj.tuning)
		return adj.result;

	actuator_tuning_t &tuning = *adj.tuning;
	region_params_t &region0 = tuning.region_params[0];
	const uint16_t macro = adj.macro;
	const uint16_t infinity = adj.infinity;
	const uint16_t total_steps = adj.total_steps;
	const uint16_t qvalue = adj.qvalue;
	int16_t code;
	uint32_t per_step;
	if (macro == kNoAfCalibration) {
		region0.code_per_step = qvalue;
		code = tuning.initial_code;
		per_step = qvalue;
	} else {
		const uint16_t range = static_cast<uint16_t>(macro - infinity);
		const int32_t start = i32_from_double(infinity + range * kStartMargin);
		double span;
		if (start < 0) {
			code = 0;
			span = infinity + range * kSpanFromZero;
		} else {
			code = static_cast<int16_t>(start);
			span = range * kSpanFromStart;
		}
		tuning.initial_code = code;
		per_step = code_per_step_for(span, total_steps, qvalue);
		region0.code_per_step = static_cast<uint16_t>(per_step);
	}

	SENSOR_ERROR("initial code %d, adjusted code_per_step: %d, qvalue: %d\n", code, per_step,
		     qvalue);
	SENSOR_ERROR("Exit\n");
	return 1;
}
