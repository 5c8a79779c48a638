// SPDX-License-Identifier: Apache-2.0
/*
 * Rear main module: the format and items entries, module identity and the
 * AF codes.
 */
#include "frame/diagnostics.h"
#include "rear_main/otp_map.h"
#include "rear/blocks.h"
#include "rear_main/rear_main.h"

using namespace rear_main_otp;

static void EEPROM_FN(_read_info)(eeprom_ctrl_t *ctrl)
{
	if (!rear_store_identity(__func__, ctrl))
		return;
	// The year is stored less 2000, hence the literal 20: a stored 17 prints as 2017.
	SENSOR_ERROR("module_id = 0x%x,20%d-%d-%d\n", module_info_t.module_id, module_info_t.year,
		     module_info_t.month, module_info_t.day);
}

static void EEPROM_FN(_eeprom_format_afdata)(eeprom_ctrl_t *ctrl)
{
	if (!rear_decode_af_codes(__func__, ctrl))
		return;

	const uint8_t *data = ctrl->raw_data;
	// The casts print the words as two's complement, so 0xfff6 shows as -10 and not 65526.
	SENSOR_HIGH("UP DAC %d,DOWN DAC %d, UP_DOWN DAC %d\n",
		    static_cast<int16_t>(otp_be16(data, kAfUp)),
		    static_cast<int16_t>(otp_be16(data, kAfDown)),
		    static_cast<int16_t>(otp_be16(data, kAfUpDown)));
	SENSOR_ERROR("EXIT %s\n", __func__);
}

void EEPROM_FN(_eeprom_format_calibration_data)(eeprom_ctrl_t *ctrl)
{
	if (!rear_otp_buffer_usable(__func__, ctrl))
		return;

	EEPROM_FN(_read_info)(ctrl);
	EEPROM_FN(_eeprom_format_wbdata)(ctrl, awb_line_label::otp_d65);
	EEPROM_FN(_eeprom_format_lensshading)(ctrl);
	// Comes before the AF step, which returns early when its decode fails, so that codes of an
	// earlier call do not outlive a failed one.
	rear_clear_af_codes(ctrl->af_calib);
	EEPROM_FN(_eeprom_format_afdata)(ctrl);
	EEPROM_FN(_eeprom_format_pdafgain)(ctrl);
	EEPROM_FN(_eeprom_format_dcdata)(ctrl);
	EEPROM_FN(_eeprom_format_arcsoft)(ctrl);
}

void EEPROM_FN(_eeprom_get_calibration_items)(eeprom_ctrl_t *ctrl)
{
	// g_dual_valid is set by the dcdata step, so the format entry has to run first for the report
	// to reflect this buffer.
	rear_report_calibration_items(__func__, ctrl, g_dual_valid);
}
