// SPDX-License-Identifier: Apache-2.0
/*
 * Front module: the format and items entries, the module information
 * check and white balance.
 */
#include "frame/block_gate.h"
#include "frame/diagnostics.h"
#include "front/front.h"
#include "front/otp_map.h"

using namespace front_otp;

constinit uint8_t g_wbc_valid = 0;
constinit uint8_t g_lsc_valid = 0;

/* Tested and logged only: the outcome stops nothing and nothing is stored. */
static void EEPROM_FN(_eeprom_get_module_info)(const eeprom_ctrl_t *ctrl)
{
	FRONT_LINE("Enter!\n");
	if (!OTP_BLOCK_INSIDE(__func__, ctrl, kModuleInfo,
			      OTP_OUTSIDE_SIZE("module info", ctrl, kModuleInfo)))
		return;

	const uint8_t *data = ctrl->raw_data;
	FRONT_LINE("module_flag=%d\n", data[kModuleInfo.flag]);
	if (!OTP_BLOCK_INTACT(__func__, data, kModuleInfo, EEPROM_FN(_eeprom_checksum),
			      ("empty module info fail!\n"), ("invalid data of module info failed\n")))
		return;
	FRONT_LINE("Module ID : 0x%x,20%d-%d-%d\n", data[kModuleId], data[kYear], data[kMonth],
		   data[kDay]);
	FRONT_LINE("Exit!\n");
}

static void EEPROM_FN(_eeprom_format_wbdata)(eeprom_ctrl_t *ctrl)
{
	FRONT_LINE("Enter!\n");
	if (!OTP_NAMED_BLOCK_VALID(__func__, ctrl, kAwb, EEPROM_FN(_eeprom_checksum), "AWB"))
		return;
	g_wbc_valid = 1;

	const otp_wb_ratios wb = otp_read_wb_ratios(ctrl->raw_data, kAwbRGr, kAwbBGr, kAwbGbGr);
	FRONT_LINE("AWB : r/gr = %f\n", double(wb.r_over_gr));
	FRONT_LINE("AWB : b/gr = %f\n", double(wb.b_over_gr));
	FRONT_LINE("AWB : gb/gr = %f\n", double(wb.gb_over_gr));

	/* Always the reciprocal; a Gb/Gr of 0 gives +inf, as the host has always seen. */
	otp_store_wb_calib(ctrl->wb_calib, wb, 1.0f / wb.gb_over_gr);
	FRONT_LINE("Exit!\n");
}

void EEPROM_FN(_eeprom_format_calibration_data)(eeprom_ctrl_t *ctrl)
{
	FRONT_LINE("Enter\n");
	if (!ctrl) {
		SENSOR_ERROR("failed NULL pointer detected ctrl\n");
		return;
	}
	FRONT_LINE("Total bytes in OTP buffer: %d\n", ctrl->raw_size);
	if (!ctrl->raw_data || ctrl->raw_size == 0) {
		SENSOR_ERROR("failed: Buff pointer %p buffer size %d\n",
			     static_cast<const void *>(ctrl->raw_data), ctrl->raw_size);
		return;
	}

	EEPROM_FN(_eeprom_get_module_info)(ctrl);
	EEPROM_FN(_eeprom_format_wbdata)(ctrl);
	/* Its lines end the format entry's work; there is no Exit line of our own. */
	EEPROM_FN(_eeprom_format_lensshading)(ctrl);
}

void EEPROM_FN(_eeprom_get_calibration_items)(eeprom_ctrl_t *ctrl)
{
	if (!ctrl) {
		SENSOR_ERROR("failed NULL pointer detected ctrl\n");
		return;
	}

	/* is_dual belongs to the rear libraries and keeps the host's value. */
	calib_items_t &items = ctrl->calib_items;
	items.is_insensor = 0;
	items.is_afc = 0;
	items.is_wbc = g_wbc_valid;
	items.is_lsc = g_lsc_valid;
	items.is_dpc = 0;
	items.is_ois = 0;
	FRONT_LINE("is_wbc:%d,is_afc:%d,is_lsc:%d,is_dpc:%d,is_insensor:%d,  is_ois:%d\n",
		   g_wbc_valid, 0, g_lsc_valid, 0, 0, 0);

	EEPROM_FN(_eeprom_get_crosstalk)(ctrl);
}
