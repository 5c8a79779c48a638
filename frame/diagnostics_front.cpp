// SPDX-License-Identifier: Apache-2.0
/*
 * Front-library diagnostics: the block checksum and the grid dump with
 * plain lines, all at error priority and never gated.
 */
#include "frame/diagnostics.h"
#include "frame/eeprom_ctrl.h"

int EEPROM_FN(_eeprom_checksum)(const uint8_t *data, uint32_t first, uint32_t last,
				uint32_t checksum_pos)
{
	FRONT_LINE("Enter!\n");

	const uint32_t sum = otp_block_sum(data, first, last);
	const uint32_t expected = otp_checksum_of_sum(sum);
	const uint32_t stored = data[checksum_pos];
	FRONT_LINE("sum=%d\n", sum);
	FRONT_LINE("ret=%d\n", expected);
	FRONT_LINE("buf[%d]= %d\n", checksum_pos, stored);

	const bool intact = expected == stored;
	if (intact)
		FRONT_LINE("Checksum good, pos:%x, sum:%d buf: %d\n", checksum_pos, sum, expected);

	FRONT_LINE("Exit!\n");
	return intact ? 1 : 0;
}

/* Each row a plain line, always written. */
DEFINE_PRINT_MATRIX(FRONT_LINE, true)
