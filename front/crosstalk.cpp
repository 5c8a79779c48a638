// SPDX-License-Identifier: Apache-2.0
/*
 * Front module: the crosstalk block, copied byte for byte into the file
 * its consumer reads.
 */
#include <cstring>

#include "frame/block_gate.h"
#include "frame/diagnostics.h"
#include "frame/export_file.h"
#include "front/front.h"
#include "front/otp_map.h"

using namespace front_otp;

namespace {

/* Holds the last valid block; nothing reads it back. */
constinit uint8_t g_crosstalk[kCrosstalkDataBytes] = {};

} // namespace

void EEPROM_FN(_eeprom_get_crosstalk)(const eeprom_ctrl_t *ctrl)
{
	FRONT_LINE("Enter!\n");
	/* The items entry runs this on whatever buffer the record holds. */
	if (!OTP_CROSSTALK_VALID(__func__, ctrl, kCrosstalk, EEPROM_FN(_eeprom_checksum)))
		return;

	memcpy(g_crosstalk, ctrl->raw_data + kCrosstalkData, sizeof(g_crosstalk));
	EXPORT_SIDE_FILE(__func__, "/data/vendor/camera/front_crosstalk_data.bin", g_crosstalk, 1,
			 sizeof(g_crosstalk), ("failed to write crosstalk\n"));
	FRONT_LINE("Exit!\n");
}

/* The path the export above writes, as its family's description names the file. */
static_assert(export_path_is(kCrosstalkExport, "/data/vendor/camera/front_crosstalk_data.bin"));
