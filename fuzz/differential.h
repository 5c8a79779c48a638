/* SPDX-License-Identifier: Apache-2.0 */
/*
 * What a plug-in should have written, worked out without its code: the
 * model's comparison (model/compare.h) over the family's description
 * reads the same buffer and gives every difference. The harness compares
 * each call's record, actuator tuning, validity flags and side file with
 * it.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "frame/eeprom_ctrl.h"
#include "frame/layout_types.h"
#include "fuzz/families.h"
#include "fuzz/fuzz_input.h"

namespace camfuzz {

/* One input's buffer as the model reads it. */
struct reference {
	const family *fam;
	const family_layout *layout;
	uint32_t raw_size;
	/* The buffer's bytes, padded with 0xff to the module's full read. */
	std::vector<uint8_t> image;

	/* The bytes the plug-in was given: a block past them is not usable. */
	std::span<const uint8_t> given() const;
	/* The block sealing key's fields usable: flag 1, checksum matching, inside raw_size. */
	bool usable(std::string_view key) const;
	/* The block of the family's side file usable. */
	bool export_usable() const;
};

void decode_reference(reference &ref, const family &fam, const uint8_t *otp, uint32_t raw_size);

/*
 * After a format call, or the front's lens-shading formatter, on a record
 * with a usable buffer: every usable block's outputs hold the model's
 * values, every other block's outputs the bytes they held before.
 */
void check_decoded_outputs(const reference &ref, entry_kind entry, const uint8_t *before,
			   const eeprom_ctrl_t &after);

/* The AF adjustment's result and tuning (70-byte layout) against the model's fit of the record's codes. */
void check_fitted_tuning(const reference &ref, const af_calib_t &af, int result,
			 const uint8_t *actuator_before, const uint8_t *actuator_after);

} // namespace camfuzz
