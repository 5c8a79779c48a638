// SPDX-License-Identifier: Apache-2.0
/*
 * White balance, lens shading and PDAF of the rear modules.
 */
#include "rear/blocks.h"

#include "frame/block_gate.h"
#include "frame/diagnostics.h"
#include "rear/otp_map.h"

using namespace rear_otp;

// Decodes the OTP blocks that both rear modules keep at the same offsets and copies their values
// from the raw EEPROM buffer into the host's record. A format entry first checks the buffer, then
// stores the identity and runs the block steps; each block step leaves the record's fields alone
// unless its block passes the gate. White balance, lens shading and AF also raise a file-wide
// flag, which the items report later copies out, so formatting has to come before that report.
// PDAF raises no flag.
constinit uint8_t g_wbc_valid = 0;
constinit uint8_t g_afc_valid = 0;
constinit uint8_t g_lsc_valid = 0;

/* Exported for the host; module_info_t holds the last decoded identity. */
constinit module_identity_t module_info_t = {};
/* Exported and never used. */
constinit uint32_t af_data_t = 0;

bool rear_otp_buffer_usable(const char *entry, const eeprom_ctrl_t *ctrl)
{
	if (!ctrl) {
		SENSOR_ERROR_FOR(entry, "failed NULL pointer detected ctrl\n");
		return false;
	}
	SENSOR_LOW_FOR(entry, "Total bytes in OTP buffer: %d\n", ctrl->raw_size);
	if (!ctrl->raw_data || ctrl->raw_size == 0) {
		SENSOR_ERROR_FOR(entry, "Buff pointer %p buffer size %d\n",
				 static_cast<const void *>(ctrl->raw_data), ctrl->raw_size);
		return false;
	}
	return true;
}

bool rear_store_identity(const char *fn, const eeprom_ctrl_t *ctrl)
{
	// The identity has no flag or checksum, so length is the only test: the extent is 4 + 1 = 5
	// bytes, and a 4-byte buffer is refused with the previous identity left in place. ctrl is
	// dereferenced unchecked, so rear_otp_buffer_usable must have passed first.
	if (!otp_covers(ctrl->raw_size, 0, kIdentityExtent)) {
		SENSOR_ERROR_FOR(fn, "module identity outside buffer: buffer size %d, needs %d\n",
				 ctrl->raw_size, kIdentityExtent);
		return false;
	}

	const uint8_t *data = ctrl->raw_data;
	module_info_t = {
		.module_id = data[kModuleId],
		.year = data[kYear],
		.month = data[kMonth],
		.day = data[kDay],
	};
	return true;
}

void rear_clear_af_codes(af_calib_t &af)
{
	// As int16_t the marker reads -1; code comparing it with kNoAfCalibration has to go back to
	// uint16_t first.
	constexpr int16_t kNoAfCode = static_cast<int16_t>(kNoAfCalibration);
	af.macro_dac = kNoAfCode;
	af.infinity_dac = kNoAfCode;
	af.starting_dac = kNoAfCode;
}

bool rear_decode_af_codes(const char *step, eeprom_ctrl_t *ctrl)
{
	SENSOR_DBG_FOR(step, "Enter.\n");
	// A failed gate leaves the AF fields as they were, which is why the caller runs
	// rear_clear_af_codes beforehand.
	if (!OTP_NAMED_BLOCK_VALID(step, ctrl, kAf, EEPROM_FN(_checksum), "AF"))
		return false;
	g_afc_valid = 1;

	const uint8_t *data = ctrl->raw_data;
	af_calib_t &af = ctrl->af_calib;
	// High byte first: bytes 0x01, 0x2c give 0x012c = 300.
	af.infinity_dac = static_cast<int16_t>(otp_be16(data, kAfInfinity));
	af.macro_dac = static_cast<int16_t>(otp_be16(data, kAfMacro));
	// Provisional for the auxiliary module, whose AF step overwrites all three codes with widened
	// ones.
	af.starting_dac = af.infinity_dac;
	SENSOR_HIGH_FOR(step, "Macro DAC %d,Infinity DAC %d, Starting DAC %d\n", af.macro_dac,
			af.infinity_dac, af.starting_dac);
	return true;
}

void rear_report_calibration_items(const char *entry, eeprom_ctrl_t *ctrl, int32_t is_dual)
{
	if (!ctrl) {
		SENSOR_ERROR_FOR(entry, "failed NULL pointer detected ctrl\n");
		return;
	}

	calib_items_t &items = ctrl->calib_items;
	items.is_insensor = 0;
	// The flags belong to the loaded library, not to this record; before any successful decode
	// they report 0.
	items.is_afc = g_afc_valid;
	items.is_wbc = g_wbc_valid;
	items.is_lsc = g_lsc_valid;
	items.is_dpc = 0;
	items.is_ois = 0;
	items.is_dual = is_dual;
	SENSOR_LOW_FOR(entry,
		       "is_wbc:%d,is_afc:%d,is_lsc:%d,is_dpc:%d,is_insensor:%d,is_ois:%d, is_dual:%d\n",
		       items.is_wbc, items.is_afc, items.is_lsc, items.is_dpc, items.is_insensor,
		       items.is_ois, items.is_dual);
}

void EEPROM_FN(_eeprom_format_wbdata)(eeprom_ctrl_t *ctrl, awb_line_label label)
{
	SENSOR_DBG("Enter.\n");
	if (!OTP_NAMED_BLOCK_VALID(__func__, ctrl, kAwb, EEPROM_FN(_checksum), "AWB"))
		return;
	g_wbc_valid = 1;

	const uint8_t *data = ctrl->raw_data;
	const otp_wb_ratios wb = otp_read_wb_ratios(data, kAwbRGr, kAwbBGr, kAwbGbGr);
	// The label changes only the log text, never the stored values.
	if (label == awb_line_label::otp_d65)
		SENSOR_LOW("OTP:AWB:D65 awb_r_over_gr: %f,awb_b_over_gr: %f,awb_gb_over_gr: %f\n",
			   double(wb.r_over_gr), double(wb.b_over_gr), double(wb.gb_over_gr));
	else
		SENSOR_LOW("AWB:D65 awb_r_over_gr: %f,awb_b_over_gr: %f,awb_gb_over_gr: %f\n",
			   double(wb.r_over_gr), double(wb.b_over_gr), double(wb.gb_over_gr));

	// With a Gb/Gr of 1.25, a form byte of 0 stores 1 / 1.25 = 0.8, and any other value stores
	// 1.25.
	otp_store_wb_calib(ctrl->wb_calib, wb,
			   data[kAwbGbGrForm] == 0 ? 1.0f / wb.gb_over_gr : wb.gb_over_gr);
	SENSOR_DBG("Exit.\n");
}

void EEPROM_FN(_eeprom_format_lensshading)(eeprom_ctrl_t *ctrl)
{
	SENSOR_DBG("Enter.\n");
	if (!OTP_NAMED_BLOCK_VALID(__func__, ctrl, kLsc, EEPROM_FN(_checksum), "LSC"))
		return;
	g_lsc_valid = 1;

	// 221 points of 8 bytes from byte 135 end at 135 + 1768 - 1 = 1902, the last byte of the
	// block's checksum range.
	otp_fill_lsc_tables(ctrl->lsc_tables, ctrl->raw_data, kLscGrid);

	DUMP_LSC_TABLE(SENSOR_LOW, "", ctrl->lsc_tables[0]);
	SENSOR_DBG("Exit\n");
}

/* One 17-entry row of a PDAF gain map, as unsigned numbers. */
#define PDAF_GAIN_ROW "%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d,%d, %d, %d, %d, %d\n"

void EEPROM_FN(_eeprom_format_pdafgain)(eeprom_ctrl_t *ctrl)
{
	SENSOR_DBG("Enter\n");
	if (!OTP_NAMED_BLOCK_VALID(__func__, ctrl, kPdaf, EEPROM_FN(_checksum), "PDAF"))
		return;

	const uint8_t *data = ctrl->raw_data;

	pdaf_gain_t &gain = ctrl->pdaf_gain;
	gain.version_num = otp_be16(data, kPdafVersion);
	gain.map_width = otp_be16(data, kPdafMapWidth);
	gain.map_height = otp_be16(data, kPdafMapHeight);
	// The arrays lie back to back: 3706 + 442 = 4148, + 442 = 4590, + 6 = 4596, and 48
	// coefficients end at 4691, the block's last data byte.
	otp_be16_words(gain.left_gain, data, kPdafLeftGain, kGridPoints);
	otp_be16_words(gain.right_gain, data, kPdafRightGain, kGridPoints);
	otp_be16_words(ctrl->pdaf_extra, data, kPdafExtra, kPdafExtraWords);
	/* Two's complement words: their bits are the int16_t values (aliasing a signed type is allowed). */
	otp_be16_words(reinterpret_cast<uint16_t *>(ctrl->pd_conversion_coeff), data, kPdafConversionCoeff,
		       kPdConversionCoeffs);

	/* Every line below is LOW: the level is tested once, not per line. */
	if (!log_level_reaches(kLevelLow)) {
		SENSOR_DBG("Exit\n");
		return;
	}
	for (unsigned i = 0; i < kPdConversionCoeffs; i++) {
		// Widening to int keeps the sign, so a stored 0xffff prints as 0xffffffff and -1.
		const int coeff = ctrl->pd_conversion_coeff[i];
		SENSOR_LOW_TESTED("PDAF PD_conversion_coeff[%d] = 0x%02x,[%d]\n", i, coeff, coeff);
	}

	SENSOR_LOW_TESTED("-------------PDAF GAIN DUMP------------\n");
	SENSOR_LOW_TESTED("VersionNum %d, OffsetX %d, OffsetY %d, RatioX %d, RatioY %d,MapWidth %d, "
			  "MapHeight %d, BEST PD_conversion_coeff %d\n",
			  gain.version_num, gain.offset_x, gain.offset_y, gain.ratio_x, gain.ratio_y,
			  gain.map_width, gain.map_height, ctrl->pd_conversion_coeff[0]);
	const uint16_t *const maps[] = { gain.left_gain, gain.right_gain };
	for (const uint16_t *map : maps) {
		if (map == gain.left_gain)
			SENSOR_LOW_TESTED("-----------Left_GainMap----------------\n");
		else
			SENSOR_LOW_TESTED("-----------Right_GainMap----------------\n");
		// 221 points in steps of 17 make 13 rows; the last starts at 204, so row[16] is point 220.
		// The row format is fixed at 17 entries and must change together with kGridColumns.
		for (unsigned i = 0; i < kGridPoints; i += kGridColumns) {
			const uint16_t *row = map + i;
			SENSOR_LOW_TESTED(PDAF_GAIN_ROW, row[0], row[1], row[2], row[3], row[4], row[5],
					  row[6], row[7], row[8], row[9], row[10], row[11], row[12],
					  row[13], row[14], row[15], row[16]);
		}
	}
	SENSOR_DBG("Exit\n");
}
