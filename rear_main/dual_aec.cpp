// SPDX-License-Identifier: Apache-2.0
/*
 * Rear main module: dual-camera AEC references.
 */
#include "frame/block_gate.h"
#include "frame/diagnostics.h"
#include "rear_main/otp_map.h"
#include "rear/blocks.h"
#include "rear_main/rear_main.h"

using namespace rear_main_otp;

// Stays 0 until the AEC block passes. The items entry in format.cpp hands it on, so a pass shows
// there only after the format step has run.
constinit uint8_t g_dual_valid = 0;

void EEPROM_FN(_eeprom_format_dcdata)(eeprom_ctrl_t *ctrl)
{
	SENSOR_DBG("Enter\n");
	// A block that fails returns before any write, so dual_aec and g_dual_valid keep what they
	// held.
	if (!OTP_BLOCK_VALID(__func__, ctrl, kAec, EEPROM_FN(_checksum),
			     OTP_OUTSIDE_SIZE("AEC", ctrl, kAec),
			     ("AEC flag empty or invalid!flag = 0x%x\n", ctrl->raw_data[kAec.flag]),
			     ("AEC checksum failed!\n")))
		return;
	g_dual_valid = 1;

	const uint8_t *data = ctrl->raw_data;
	dual_aec_t &aec = ctrl->dual_aec;
	// Five big-endian words from byte 3684 on, the master pair before the aux pair: bytes 01 2c at
	// 3686 give a ref_master_gain of 300.
	aec.brightness_ratio = otp_be16(data, kAecBrightnessRatio);
	aec.ref_master_gain = otp_be16(data, kAecRefMasterGain);
	aec.ref_master_linecount = otp_be16(data, kAecRefMasterLinecount);
	aec.ref_aux_gain = otp_be16(data, kAecRefAuxGain);
	aec.ref_aux_linecount = otp_be16(data, kAecRefAuxLinecount);
	SENSOR_HIGH("AEC brightness_ratio = %d\n\n", aec.brightness_ratio);
	SENSOR_HIGH("AEC ref_aux_gain = %d\n\n", aec.ref_aux_gain);
	SENSOR_HIGH("AEC ref_aux_linecount = %d\n\n", aec.ref_aux_linecount);
	SENSOR_HIGH("AEC ref_master_gain = %d\n\n", aec.ref_master_gain);
	SENSOR_HIGH("AEC ref_master_linecount = %d\n\n", aec.ref_master_linecount);
	SENSOR_DBG("Exit\n");
}
