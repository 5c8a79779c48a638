/* SPDX-License-Identifier: Apache-2.0 */
/*
 * What a plug-in should have written, worked out without its code: the
 * bench's image checker (camhost/check/image_check.h, written from the module
 * maps in model/modules.h) gives each block's verdict, the values are
 * read from the same maps, and the AF formulas are computed here as the
 * module documentation writes them. The harness compares each call's
 * record, actuator tuning, validity flags and side file with this.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "frame/eeprom_ctrl.h"
#include "fuzz/families.h"
#include "fuzz/fuzz_input.h"

namespace camfuzz {

/* The blocks by what they feed; not every family has every one. */
enum ref_block : uint8_t {
	REF_AF,
	REF_AWB,
	REF_LSC,
	REF_AEC,
	REF_PDAF,
	REF_EXPORT,	/* ArcSoft or crosstalk */
	REF_MODULE_INFO,
	REF_BLOCKS,
};

/* The checker's verdict on one input's buffer. */
struct reference {
	const family *fam;
	uint32_t raw_size;
	/* The buffer's bytes, padded with 0xff to the module's full read. */
	std::vector<uint8_t> image;
	/* Flag 1, checksum matching, and the whole block inside raw_size. */
	bool valid[REF_BLOCKS];
};

void decode_reference(reference &ref, const family &fam, const uint8_t *otp, uint32_t raw_size);

/*
 * After a format call, or the front's lens-shading formatter, on a record
 * with a usable buffer: every valid block's outputs hold the decoded
 * values, every other block's outputs the bytes they held before.
 */
void check_decoded_outputs(const reference &ref, entry_kind entry, const uint8_t *before,
			   const eeprom_ctrl_t &after);

/* What an AF adjustment must return and leave in the tuning (70-byte layout). */
struct adjustment {
	int result;
	bool writes_initial_code;
	uint16_t initial_code;
	bool writes_code_per_step;
	uint16_t code_per_step;
};

adjustment expected_adjustment(const family &fam, const af_calib_t &af,
			       const uint8_t *actuator_before);

} // namespace camfuzz
