// SPDX-License-Identifier: Apache-2.0
/*
 * Rear auxiliary module: the crosstalk block, copied byte for byte into
 * the side file that another camera component reads.
 */
#include <cstring>

#include "frame/block_gate.h"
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
	if (!OTP_CROSSTALK_VALID(__func__, ctrl, kCrosstalk, EEPROM_FN(_checksum)))
		return;

	memcpy(g_crosstalk, ctrl->raw_data + kCrosstalkData, sizeof(g_crosstalk));
	EXPORT_SIDE_FILE(__func__, "/data/vendor/camera/back_crosstalk_data.bin", g_crosstalk, 1,
			 sizeof(g_crosstalk), ("failed to write crosstalk\n"));
	SENSOR_DBG("Exit!\n");
}

/* The path the export above writes, as its family's description names the file. */
static_assert(export_path_is(kCrosstalkExport, "/data/vendor/camera/back_crosstalk_data.bin"));
