// SPDX-License-Identifier: Apache-2.0
#include "fuzz/differential.h"

#include <cstring>
#include <string>

#include "model/compare.h"
#include "model/derived.h"
#include "model/modules.h"
#include "fuzz/record_map.h"
#include "fuzz/report.h"

namespace camfuzz {

// Copies an input's buffer into a padded image, then holds a plug-in's results against what the
// model works out from the same bytes. decode_reference has to run first, because it fills the
// fields the other functions read. given() cuts the image back to the bytes the plug-in had, so
// the padding is not taken for data. Both checks pass that span to compare_output and end in
// fail() if it returns a difference.
std::span<const uint8_t> reference::given() const
{
	// raw_size can exceed the image when the input asks for more than the full read; first() must
	// not be given a count beyond the end.
	return std::span(image).first(raw_size < image.size() ? raw_size : image.size());
}

bool reference::usable(std::string_view key) const
{
	return camhost::key_usable(*layout, given(), key);
}

bool reference::export_usable() const
{
	for (const layout_export &e : layout->exports) {
		// An export whose block the layout lacks is skipped; one usable block is enough.
		const layout_block *b = find_layout_block(*layout, e.block);
		if (b && camhost::block_usable(given(), b->bytes))
			return true;
	}
	return false;
}

void decode_reference(reference &ref, const family &fam, const uint8_t *otp, uint32_t raw_size)
{
	const camhost::module_desc *module = camhost::find_module(fam.module);
	if (!module)
		fail("the model does not know the module %s", fam.module);
	ref.fam = &fam;
	ref.layout = module->layout;
	/* No bytes without a buffer: every block is then unusable. */
	ref.raw_size = otp ? raw_size : 0;
	const uint32_t full = ref.layout->image_bytes;
	// assign() overwrites the whole image, so nothing of an earlier input stays; with a raw_size
	// of 16, byte 16 onwards holds 0xff.
	ref.image.assign(full, kBlankByte);
	if (otp)
		memcpy(ref.image.data(), otp, raw_size < full ? raw_size : full);
}

void check_decoded_outputs(const reference &ref, entry_kind entry, const uint8_t *before,
			   const eeprom_ctrl_t &after)
{
	/* The front's lens-shading formatter writes the lens-shading tables alone. */
	const bool lensshading_only = !ref.fam->rear && entry == ENTRY_THIRD;
	const camhost::plugin_output out{
		.record = &after, .before = reinterpret_cast<const eeprom_ctrl_t *>(before)
	};
	const std::vector<camhost::record_difference> found = camhost::compare_output(
		*ref.layout, ref.given(), out, { .only_key = lensshading_only ? "lsc" : "" });
	if (!found.empty())
		fail("%s; %zu differences from the model", found[0].text().c_str(), found.size());
}

void check_fitted_tuning(const reference &ref, const af_calib_t &af, int result,
			 const uint8_t *actuator_before, const uint8_t *actuator_after)
{
	actuator_driver_table_t before, after;
	memcpy(&before, actuator_before, sizeof(before));
	memcpy(&after, actuator_after, sizeof(after));
	// The signed codes are compared as unsigned 16-bit values: -1 becomes 65535.
	const camhost::af_codes codes{ .macro = uint16_t(af.macro_dac),
				       .infinity = uint16_t(af.infinity_dac) };
	const camhost::plugin_output out{ .adjustment = camhost::adjustment_call{
						  &before.tuning, &after.tuning, result, codes } };
	const std::vector<camhost::record_difference> found =
		camhost::compare_output(*ref.layout, ref.given(), out);
	if (found.empty())
		return;
	std::string text;
	for (const camhost::record_difference &d : found)
		text += (text.empty() ? "" : "; ") + d.text();
	// Only the low half of the first region's qvalue is printed, so 0x10080 shows as 128.
	fail("AF adjustment of macro %u, infinity %u (region_size %u, qvalue %u): %s", codes.macro,
	     codes.infinity, before.tuning.region_size,
	     unsigned(before.tuning.region_params[0].qvalue & 0xffff), text.c_str());
}

} // namespace camfuzz
