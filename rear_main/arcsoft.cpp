// SPDX-License-Identifier: Apache-2.0
/*
 * Rear main module: the ArcSoft dual-camera calibration block, copied
 * byte for byte into the file its consumer reads.
 */
#include <cstring>

#include "frame/block_gate.h"
#include "frame/diagnostics.h"
#include "frame/export_file.h"
#include "rear_main/otp_map.h"
#include "rear/blocks.h"
#include "rear_main/rear_main.h"

using namespace rear_main_otp;

void EEPROM_FN(_eeprom_format_arcsoft)(const eeprom_ctrl_t *ctrl)
{
	SENSOR_DBG("Enter\n");
	/* The AF adjustment runs this on whatever buffer the record holds. */
	if (!OTP_BLOCK_INSIDE(__func__, ctrl, kArcsoft, OTP_OUTSIDE_BUFFER("AS", ctrl, kArcsoft)))
		return;

	const uint8_t *data = ctrl->raw_data;
	const uint8_t flag = data[kArcsoft.flag];
	SENSOR_DBG("arcsoft flag[0x%x] = 0x%x\n", kArcsoft.flag, flag);
	if (!OTP_BLOCK_INTACT(__func__, data, kArcsoft, EEPROM_FN(_checksum),
			      ("AS flag empty or invalid!flag = 0x%x\n", flag), ("AS checksum failed!\n")))
		return;

	uint8_t buffer[kArcsoftDataBytes];
	memcpy(buffer, data + kArcsoftData, sizeof(buffer));
	SENSOR_LOW("-----------AS Data----------------\n");
	/* One test of the level, not 2048, when the byte lines are not written. */
	if (log_level_reaches(kLevelLow)) {
		for (uint32_t i = 0; i < kArcsoftDataBytes; i++)
			SENSOR_LOW("AS_Data[%d] =  %d \n\n", i, buffer[i]);
	}

	/* One line, so that the repeated line number is the one the prefix prints. */
	// clang-format off
	EXPORT_SIDE_FILE(__func__, "/data/vendor/camera/arcsoft_calibration_data.bin", buffer, sizeof(buffer), 1, ("%s:%d] open /data/vendor/camera/arcsoft_calibration_data.bin failed\n", __func__, __LINE__));
	// clang-format on
	SENSOR_DBG("Exit\n");
}

/* The path the export above writes, as its family's description names the file. */
static_assert(export_path_is(kArcsoftExport, "/data/vendor/camera/arcsoft_calibration_data.bin"));
