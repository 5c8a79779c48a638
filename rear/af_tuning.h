/* SPDX-License-Identifier: Apache-2.0 */
/*
 * What the rear AF adjustments read from the actuator tuning block, and the
 * float-to-integer conversions they rely on, written out for the values
 * C++ leaves undefined.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "actuator/actuator_driver_table.h"
#include "frame/diagnostics.h"
#include "frame/eeprom_ctrl.h"

inline constexpr uint16_t kQvalueMax = 4096;

/* region_size selects the last region; outside 1..5 it would index past the table. */
inline bool tuning_region_size_valid(const actuator_tuning_t &tuning)
{
	return tuning.region_size >= 1 && tuning.region_size <= kActuatorRegions;
}

/* Whole travel in steps, modulo 65536; region_size must be valid. */
inline uint16_t tuning_total_steps(const actuator_tuning_t &tuning)
{
	const region_params_t &last = tuning.region_params[tuning.region_size - 1];
	return static_cast<uint16_t>(last.step_bound[0] - tuning.region_params[0].step_bound[1]);
}

/* Low 16 bits of region 0's qvalue, read as a 16-bit access: its first two bytes. */
static_assert(std::endian::native == std::endian::little,
	      "the qvalue read takes the low half from the first two bytes");
inline uint16_t tuning_qvalue(const actuator_tuning_t &tuning)
{
	uint16_t low;
	memcpy(&low, &tuning.region_params[0].qvalue, sizeof(low));
	return low;
}

inline bool tuning_qvalue_valid(uint16_t qvalue)
{
	return qvalue >= 1 && qvalue <= kQvalueMax;
}

/*
 * A tuning the adjustments can work on: a region_size that names a region,
 * a travel of at least one step and a qvalue of 1 to 4096. Rejections are
 * logged as ERROR lines of the calling adjustment, fn.
 */
inline bool af_tuning_usable(const char *fn, const actuator_tuning_t &tuning,
			     uint16_t &total_steps, uint16_t &qvalue)
{
	if (!tuning_region_size_valid(tuning)) {
		SENSOR_ERROR_FOR(fn, "Invalid region_size %d, expected 1 to %d\n", tuning.region_size,
				 kActuatorRegions);
		return false;
	}
	total_steps = tuning_total_steps(tuning);
	if (total_steps == 0) {
		SENSOR_ERROR_FOR(fn, "Invalid total_steps count: %d\n", total_steps);
		return false;
	}
	qvalue = tuning_qvalue(tuning);
	if (!tuning_qvalue_valid(qvalue)) {
		SENSOR_ERROR_FOR(fn, "Invalid qvalue %d\n", qvalue);
		return false;
	}
	return true;
}

/*
 * What the opening of an AF adjustment leaves: the tuning block to rewrite
 * with its travel and qvalue and the decoded codes, or no tuning and the
 * entry's result (1: nothing to adjust, 0: the tuning is unusable).
 */
struct af_adjustment {
	actuator_tuning_t *tuning;
	int result;
	uint16_t total_steps;
	uint16_t qvalue;
	uint16_t macro;
	uint16_t infinity;
};

/*
 * The opening both rear AF adjustments share, with lines in the name of
 * the entry fn: refuse a NULL record, run the family's side-file export on
 * whatever buffer the record holds, refuse a missing or unusable tuning,
 * and log the codes when AF calibration was decoded.
 */
/* An adjustment that ends in its opening with the entry's result. */
constexpr af_adjustment af_adjustment_ends(int result)
{
	return { .tuning = nullptr, .result = result, .total_steps = 0, .qvalue = 0, .macro = 0,
		 .infinity = 0 };
}

inline af_adjustment af_adjustment_open(const char *fn, eeprom_ctrl_t *ctrl,
					void (*export_side_file)(const eeprom_ctrl_t *))
{
	SENSOR_DBG_FOR(fn, "Enter\n");
	if (!ctrl)
		return af_adjustment_ends(1);

	export_side_file(ctrl);

	if (!ctrl->actuator_tuning)
		return af_adjustment_ends(1);
	actuator_tuning_t &tuning = ctrl->actuator_tuning->tuning;

	uint16_t total_steps;
	uint16_t qvalue;
	if (!af_tuning_usable(fn, tuning, total_steps, qvalue))
		return af_adjustment_ends(0);

	const uint16_t macro = static_cast<uint16_t>(ctrl->af_calib.macro_dac);
	const uint16_t infinity = static_cast<uint16_t>(ctrl->af_calib.infinity_dac);
	if (macro != kNoAfCalibration)
		SENSOR_ERROR_FOR(fn, "[morvek af otp] marco: %d, infinity: %d\n", macro, infinity);
	return { .tuning = &tuning, .result = 1, .total_steps = total_steps, .qvalue = qvalue,
		 .macro = macro, .infinity = infinity };
}

/* Truncation toward zero; negative values give 0, values past the range saturate. */
inline uint32_t u32_from_float(float value)
{
	if (!(value > 0.0f))
		return 0;
	if (value >= 4294967296.0f)
		return UINT32_MAX;
	return static_cast<uint32_t>(value);
}

inline uint32_t u32_from_double(double value)
{
	if (!(value > 0.0))
		return 0;
	if (value >= 4294967296.0)
		return UINT32_MAX;
	return static_cast<uint32_t>(value);
}

/* Truncation toward zero; values past the int32 range saturate. */
inline int32_t i32_from_double(double value)
{
	if (value >= 2147483648.0)
		return INT32_MAX;
	if (!(value > -2147483649.0))
		return INT32_MIN;
	return static_cast<int32_t>(value);
}
