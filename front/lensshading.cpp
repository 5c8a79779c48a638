// SPDX-License-Identifier: Apache-2.0
/*
 * Front module: the lens-shading grid, decoded into all four tables and
 * dumped from the first.
 */
#include "frame/block_gate.h"
#include "frame/diagnostics.h"
#include "front/front.h"
#include "front/otp_map.h"

using namespace front_otp;

void EEPROM_FN(_eeprom_format_lensshading)(eeprom_ctrl_t *ctrl)
{
	FRONT_LINE("Enter!\n");
	/* Exported: the host may call it without the format entry's checks. */
	if (!ctrl) {
		SENSOR_ERROR("failed NULL pointer detected ctrl\n");
		return;
	}
	if (!OTP_BLOCK_VALID(__func__, ctrl, kLsc, EEPROM_FN(_eeprom_checksum),
			     OTP_OUTSIDE_BUFFER("LSC", ctrl, kLsc), ("LSC flag empty or invalid!\n"),
			     ("LSC checksum failed!\n")))
		return;
	g_lsc_valid = 1;

	otp_fill_lsc_tables(ctrl->lsc_tables, ctrl->raw_data, kLscGrid);

	DUMP_LSC_TABLE(FRONT_LINE, "OTP: ", ctrl->lsc_tables[0]);
	FRONT_LINE("Exit!\n");
}
