// SPDX-License-Identifier: Apache-2.0
/*
 * Rear auxiliary module: the crosstalk block, copied byte for byte into
 * the side file that another camera component reads.
 */
#include <cstring>

#include "frame/diagnostics.h"
#include "frame/export_file.h"
#include "rear_aux/otp_map.h"
#include "rear_aux/rear_aux.h"

using namespace rear_aux_otp;

namespace {

/* Keeps the bytes of the last valid block while the library stays loaded. */
constinit uint8_t g_crosstalk[kCrosstalkDataBytes] = {};

} // namespace

void EEPROM_FN(_eeprom_get_crosstalk)(const eeprom_ctrl_t *ctrl)
{
	SENSOR_DBG("Enter!\n");
	/* The AF adjustment runs this on whatever buffer the record holds. */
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
	if (!EEPROM_FN(_checksum)(data, kCrosstalk.first, kCrosstalk.last, kCrosstalk.checksum)) {
		SENSOR_ERROR("crosstalk checksum failed!\n");
		return;
	}

	memcpy(g_crosstalk, data + kCrosstalkData, sizeof(g_crosstalk));
	switch (write_export_file("/data/vendor/camera/back_crosstalk_data.bin", g_crosstalk, 1,
				  sizeof(g_crosstalk))) {
	case export_result::open_failed:
		SENSOR_ERROR("failed to write crosstalk\n");
		break;
	case export_result::write_failed:
		SENSOR_ERROR("short write of /data/vendor/camera/back_crosstalk_data.bin, "
			     "expected %d bytes\n", kCrosstalkDataBytes);
		break;
	case export_result::written:
		break;
	}
	SENSOR_DBG("Exit!\n");
}
