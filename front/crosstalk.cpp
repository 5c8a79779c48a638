// SPDX-License-Identifier: Apache-2.0
/*
 * Front module: the crosstalk block, copied byte for byte into the file
 * its consumer reads.
 */
#include <cstring>

#include "frame/diagnostics.h"
#include "frame/export_file.h"
#include "front/front.h"
#include "front/otp_map.h"

using namespace front_otp;

namespace {

/* Holds the last valid block; nothing reads it back. */
constinit uint8_t g_crosstalk[kCrosstalkBytes] = {};

} // namespace

void EEPROM_FN(_eeprom_get_crosstalk)(const eeprom_ctrl_t *ctrl)
{
	FRONT_LINE("Enter!\n");
	/* The items entry runs this on whatever buffer the record holds. */
	if (!otp_has_block(ctrl, kCrosstalk)) {
		SENSOR_ERROR("crosstalk block outside buffer: buffer %p size %d, block needs %d\n",
			     static_cast<const void *>(ctrl->raw_data), ctrl->raw_size,
			     otp_block_extent(kCrosstalk));
		return;
	}

	const uint8_t *data = ctrl->raw_data;
	if (data[kCrosstalk.flag] != kOtpFlagValid) {
		SENSOR_ERROR("crosstalk : empty or invalid data!\n");
		return;
	}
	if (!EEPROM_FN(_eeprom_checksum)(data, kCrosstalk.first, kCrosstalk.last,
					 kCrosstalk.checksum)) {
		SENSOR_ERROR("crosstalk checksum failed!\n");
		return;
	}

	memcpy(g_crosstalk, data + kCrosstalkData, sizeof(g_crosstalk));

	switch (write_export_file("/data/vendor/camera/front_crosstalk_data.bin", g_crosstalk, 1,
				  kCrosstalkBytes)) {
	case export_result::open_failed:
		SENSOR_ERROR("failed to write crosstalk\n");
		break;
	case export_result::write_failed:
		SENSOR_ERROR("short write of /data/vendor/camera/front_crosstalk_data.bin, "
			     "expected %d bytes\n", kCrosstalkBytes);
		break;
	case export_result::written:
		break;
	}
	FRONT_LINE("Exit!\n");
}
