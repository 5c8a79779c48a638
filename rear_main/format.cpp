// SPDX-License-Identifier: Apache-2.0
/*
 * Rear main module: the format and items entries, module identity and the
 * AF codes.
 */
#include "frame/diagnostics.h"
#include "rear_main/otp_map.h"
#include "rear_main/rear_blocks.h"
#include "rear_main/rear_main.h"

using namespace rear_main_otp;

namespace {

/* All three AF fields read 0xffff until a valid AF block is decoded. */
constexpr int16_t kNoAfCode = -1;

void clear_af_codes(af_calib_t &af)
{
	af.macro_dac = kNoAfCode;
	af.infinity_dac = kNoAfCode;
	af.starting_dac = kNoAfCode;
}

} // namespace

static void EEPROM_FN(_read_info)(eeprom_ctrl_t *ctrl)
{
	if (!otp_covers(ctrl->raw_size, 0, kIdentityExtent)) {
		SENSOR_ERROR("module identity outside buffer: buffer size %d, needs %d\n",
			     ctrl->raw_size, kIdentityExtent);
		return;
	}

	const uint8_t *data = ctrl->raw_data;
	module_info_t = {
		.module_id = data[kModuleId],
		.year = data[kYear],
		.month = data[kMonth],
		.day = data[kDay],
	};
	SENSOR_ERROR("module_id = 0x%x,20%d-%d-%d\n", data[kModuleId], data[kYear], data[kMonth],
		     data[kDay]);
}

static void EEPROM_FN(_eeprom_format_afdata)(eeprom_ctrl_t *ctrl)
{
	SENSOR_DBG("Enter.\n");
	if (!otp_has_block(ctrl, kAf)) {
		SENSOR_ERROR("AF block outside buffer: buffer size %d, block needs %d\n",
			     ctrl->raw_size, otp_block_extent(kAf));
		return;
	}

	const uint8_t *data = ctrl->raw_data;
	if (data[kAf.flag] != kOtpFlagValid) {
		SENSOR_ERROR("AF flag empty or invalid!\n");
		return;
	}
	if (!EEPROM_FN(_checksum)(data, kAf.first, kAf.last, kAf.checksum)) {
		SENSOR_ERROR("AF checksum failed!\n");
		return;
	}
	g_afc_valid = 1;

	af_calib_t &af = ctrl->af_calib;
	af.infinity_dac = static_cast<int16_t>(otp_be16(data, kAfInfinity));
	af.macro_dac = static_cast<int16_t>(otp_be16(data, kAfMacro));
	af.starting_dac = af.infinity_dac;
	SENSOR_HIGH("Macro DAC %d,Infinity DAC %d, Starting DAC %d\n", af.macro_dac,
		    af.infinity_dac, af.starting_dac);
	SENSOR_HIGH("UP DAC %d,DOWN DAC %d, UP_DOWN DAC %d\n",
		    static_cast<int16_t>(otp_be16(data, kAfUp)),
		    static_cast<int16_t>(otp_be16(data, kAfDown)),
		    static_cast<int16_t>(otp_be16(data, kAfUpDown)));
	SENSOR_ERROR("EXIT %s\n", __func__);
}

void EEPROM_FN(_eeprom_format_calibration_data)(eeprom_ctrl_t *ctrl)
{
	if (!ctrl) {
		SENSOR_ERROR("failed NULL pointer detected ctrl\n");
		return;
	}
	SENSOR_LOW("Total bytes in OTP buffer: %d\n", ctrl->raw_size);
	if (!ctrl->raw_data || ctrl->raw_size == 0) {
		SENSOR_ERROR("Buff pointer %p buffer size %d\n",
			     static_cast<const void *>(ctrl->raw_data), ctrl->raw_size);
		return;
	}

	EEPROM_FN(_read_info)(ctrl);
	EEPROM_FN(_eeprom_format_wbdata)(ctrl, awb_line_label::otp_d65);
	EEPROM_FN(_eeprom_format_lensshading)(ctrl);
	clear_af_codes(ctrl->af_calib);
	EEPROM_FN(_eeprom_format_afdata)(ctrl);
	EEPROM_FN(_eeprom_format_pdafgain)(ctrl);
	EEPROM_FN(_eeprom_format_dcdata)(ctrl);
	EEPROM_FN(_eeprom_format_arcsoft)(ctrl);
}

void EEPROM_FN(_eeprom_get_calibration_items)(eeprom_ctrl_t *ctrl)
{
	if (!ctrl) {
		SENSOR_ERROR("failed NULL pointer detected ctrl\n");
		return;
	}

	calib_items_t &items = ctrl->calib_items;
	items.is_insensor = 0;
	items.is_afc = g_afc_valid;
	items.is_wbc = g_wbc_valid;
	items.is_lsc = g_lsc_valid;
	items.is_dpc = 0;
	items.is_ois = 0;
	items.is_dual = g_dual_valid;
	SENSOR_LOW("is_wbc:%d,is_afc:%d,is_lsc:%d,is_dpc:%d,is_insensor:%d,is_ois:%d, is_dual:%d\n",
		   items.is_wbc, items.is_afc, items.is_lsc, items.is_dpc, items.is_insensor,
		   items.is_ois, items.is_dual);
}
