// SPDX-License-Identifier: Apache-2.0
/*
 * Rear main module: the ArcSoft dual-camera calibration block, copied
 * byte for byte into the file its consumer reads.
 */
#include <cstring>

#include "frame/diagnostics.h"
#include "frame/export_file.h"
#include "rear_main/otp_map.h"
#include "rear/blocks.h"
#include "rear_main/rear_main.h"

using namespace rear_main_otp;

void EEPROM_FN(_eeprom_format_arcsoft)(eeprom_ctrl_t *ctrl)
{
	SENSOR_DBG("Enter\n");
	/* The AF adjustment runs this on whatever buffer the record holds. */
	if (!otp_has_block(ctrl, kArcsoft)) {
		SENSOR_ERROR("AS block outside buffer: buffer %p size %d, block needs %d\n",
			     static_cast<const void *>(ctrl->raw_data), ctrl->raw_size,
			     otp_block_extent(kArcsoft));
		return;
	}

	const uint8_t *data = ctrl->raw_data;
	const uint8_t flag = data[kArcsoft.flag];
	SENSOR_DBG("arcsoft flag[0x%x] = 0x%x\n", kArcsoft.flag, flag);
	if (flag != kOtpFlagValid) {
		SENSOR_ERROR("AS flag empty or invalid!flag = 0x%x\n", flag);
		return;
	}
	if (!EEPROM_FN(_checksum)(data, kArcsoft.first, kArcsoft.last, kArcsoft.checksum)) {
		SENSOR_ERROR("AS checksum failed!\n");
		return;
	}

	uint8_t buffer[kArcsoftDataBytes];
	memcpy(buffer, data + kArcsoftData, sizeof(buffer));
	SENSOR_LOW("-----------AS Data----------------\n");
	/* One test of the level, not 2048, when the byte lines are not written. */
	if (log_level_reaches(kLevelLow)) {
		for (uint32_t i = 0; i < kArcsoftDataBytes; i++)
			SENSOR_LOW("AS_Data[%d] =  %d \n\n", i, buffer[i]);
	}

	switch (write_export_file("/data/vendor/camera/arcsoft_calibration_data.bin", buffer,
				  sizeof(buffer), 1)) {
	case export_result::open_failed:
		// clang-format off
		SENSOR_ERROR("%s:%d] open /data/vendor/camera/arcsoft_calibration_data.bin failed\n", __func__, __LINE__);
		// clang-format on
		break;
	case export_result::write_failed:
		SENSOR_ERROR("short write of /data/vendor/camera/arcsoft_calibration_data.bin, "
			     "expected %d bytes\n", kArcsoftDataBytes);
		break;
	case export_result::written:
		break;
	}
	SENSOR_DBG("Exit\n");
}
