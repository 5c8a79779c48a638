// SPDX-License-Identifier: Apache-2.0
#include "fuzz/differential.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "camhost/check/image_check.h"
#include "model/family_maps.h"
#include "model/kind_shim.h"
#include "model/modules.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/record_map.h"
#include "fuzz/report.h"

namespace camfuzz {

namespace {

using camhost::be16;
using camhost::module_kind;

constexpr unsigned kPoints = camhost::kGridPoints;

const char *const kBlockNames[REF_BLOCKS] = { "AF", "AWB", "LSC", "AEC", "PDAF", "export",
					      "module info" };

/* The checker's block names (model/modules.cpp) by what they feed. */
ref_block block_of(const std::string &name)
{
	if (name == "af")
		return REF_AF;
	if (name == "awb")
		return REF_AWB;
	if (name == "lsc")
		return REF_LSC;
	if (name == "aec")
		return REF_AEC;
	if (name == "pdaf")
		return REF_PDAF;
	if (name == "arcsoft" || name == "crosstalk")
		return REF_EXPORT;
	return REF_MODULE_INFO;
}

module_kind kind_of(const reference &ref)
{
	return camhost::kind_of(*ref.fam->layout);
}

uint32_t float_bits(float value)
{
	uint32_t bits;
	memcpy(&bits, &value, sizeof(bits));
	return bits;
}

void expect_float(const char *field, unsigned index, float got, float want)
{
	if (float_bits(got) != float_bits(want))
		fail("%s[%u] is %.9g (0x%08x), the checker decodes %.9g (0x%08x)", field, index,
		     double(got), float_bits(got), double(want), float_bits(want));
}

void expect_u16(const char *field, unsigned index, uint16_t got, uint16_t want)
{
	if (got != want)
		fail("%s[%u] is %u, the checker decodes %u", field, index, got, want);
}

/* An invalid or missing block's outputs: the bytes they held before the call. */
void expect_kept(const char *block, const uint8_t *before, const eeprom_ctrl_t &after,
		 size_t first, size_t length)
{
	const uint8_t *now = reinterpret_cast<const uint8_t *>(&after);
	for (size_t i = first; i < first + length; i++)
		if (now[i] != before[i])
			fail("the %s block is not valid, yet record byte %zu (%s) changed from 0x%02x to "
			     "0x%02x",
			     block, i, describe_record_byte(i).c_str(), before[i], now[i]);
}

float ratio(const reference &ref, uint32_t offset)
{
	/* single precision, times 1/1024 */
	return static_cast<float>(be16(ref.image, offset)) * 0.0009765625f;
}

void check_awb(const reference &ref, const eeprom_ctrl_t &after)
{
	const bool front = kind_of(ref) == module_kind::front;
	namespace rm = camhost::rear_map;
	namespace fm = camhost::front_map;
	const float r = ratio(ref, front ? fm::kAwbRGr : rm::kAwbRGr);
	const float b = ratio(ref, front ? fm::kAwbBGr : rm::kAwbBGr);
	const float gb = ratio(ref, front ? fm::kAwbGbGr : rm::kAwbGbGr);
	/* The rear form byte 0 asks for the reciprocal; the front always stores it. */
	const bool reciprocal = front || ref.image[rm::kAwbGbGrForm] == 0;
	for (unsigned i = 0; i < kWbRatioCopies; i++) {
		expect_float("r_over_gr", i, after.wb_calib.r_over_gr[i], r);
		expect_float("b_over_gr", i, after.wb_calib.b_over_gr[i], b);
	}
	expect_float("gr_over_gb", 0, after.wb_calib.gr_over_gb, reciprocal ? 1.0f / gb : gb);
}

void check_lsc(const reference &ref, const eeprom_ctrl_t &after)
{
	static const char *const kChannels[] = { "r_gain", "gr_gain", "gb_gain", "b_gain" };
	const uint32_t grid = find_layout_field(ref.fam->layout->fields, "lsc", "r")->offset;
	for (unsigned t = 0; t < kLscTableCount; t++) {
		const lsc_table_t &table = after.lsc_tables[t];
		if (table.mesh_size != kPoints)
			fail("lsc_tables[%u].mesh_size is %u, expected %u", t, table.mesh_size,
			     kPoints);
		const float *gains[] = { table.r_gain, table.gr_gain, table.gb_gain, table.b_gain };
		for (unsigned c = 0; c < 4; c++)
			for (unsigned i = 0; i < kPoints; i++)
				expect_float(kChannels[c], i, gains[c][i],
					     static_cast<float>(be16(ref.image, grid + 8 * i + 2 * c)));
	}
}

/* The rear auxiliary margin and lens-sag correction, in the documented order. */
void corrected_af_codes(int16_t macro, int16_t infinity, int32_t &new_macro, int32_t &new_infinity)
{
	const int32_t d = int32_t(macro) - int32_t(infinity);
	const double r = double(static_cast<float>(static_cast<uint32_t>(d)));
	new_macro = static_cast<int32_t>((30.0 + r * 0.16) + double(macro));
	if (new_macro >= 1023)
		new_macro = 1023;
	if (25.0 + r * 0.2 > double(infinity))
		new_infinity = 0;
	else
		new_infinity = static_cast<int32_t>((-25.0 - r * 0.2) + double(infinity));
}

void check_af(const reference &ref, const eeprom_ctrl_t &after)
{
	namespace rm = camhost::rear_map;
	const uint16_t infinity = be16(ref.image, rm::kAfInfinity);
	const uint16_t macro = be16(ref.image, rm::kAfMacro);
	uint16_t want_macro = macro, want_infinity = infinity;
	if (kind_of(ref) == module_kind::rear_aux) {
		int32_t m, i;
		corrected_af_codes(static_cast<int16_t>(macro), static_cast<int16_t>(infinity), m, i);
		want_macro = static_cast<uint16_t>(m);
		want_infinity = static_cast<uint16_t>(i);
	}
	const af_calib_t &af = after.af_calib;
	if (uint16_t(af.macro_dac) != want_macro || uint16_t(af.infinity_dac) != want_infinity ||
	    uint16_t(af.starting_dac) != want_infinity)
		fail("af_calib holds macro %u, infinity %u, starting %u; from OTP macro %u, "
		     "infinity %u the checker expects %u, %u, %u",
		     uint16_t(af.macro_dac), uint16_t(af.infinity_dac), uint16_t(af.starting_dac),
		     macro, infinity, want_macro, want_infinity, want_infinity);
}

void check_aec(const reference &ref, const eeprom_ctrl_t &after)
{
	namespace rm = camhost::rear_map;
	const dual_aec_t &aec = after.dual_aec;
	expect_u16("brightness_ratio", 0, aec.brightness_ratio, be16(ref.image, rm::kAecBrightnessRatio));
	expect_u16("ref_master_gain", 0, aec.ref_master_gain, be16(ref.image, rm::kAecMasterGain));
	expect_u16("ref_master_linecount", 0, aec.ref_master_linecount,
		   be16(ref.image, rm::kAecMasterLinecount));
	expect_u16("ref_aux_gain", 0, aec.ref_aux_gain, be16(ref.image, rm::kAecAuxGain));
	expect_u16("ref_aux_linecount", 0, aec.ref_aux_linecount,
		   be16(ref.image, rm::kAecAuxLinecount));
}

void check_pdaf(const reference &ref, const eeprom_ctrl_t &after)
{
	namespace rm = camhost::rear_map;
	const pdaf_gain_t &pd = after.pdaf_gain;
	expect_u16("version_num", 0, pd.version_num, be16(ref.image, rm::kPdafVersion));
	expect_u16("map_width", 0, pd.map_width, be16(ref.image, rm::kPdafWidth));
	expect_u16("map_height", 0, pd.map_height, be16(ref.image, rm::kPdafHeight));
	for (unsigned i = 0; i < kPoints; i++) {
		expect_u16("left_gain", i, pd.left_gain[i], be16(ref.image, rm::kPdafLeft + 2 * i));
		expect_u16("right_gain", i, pd.right_gain[i], be16(ref.image, rm::kPdafRight + 2 * i));
	}
	for (unsigned i = 0; i < rm::kPdafCoeffs; i++)
		expect_u16("pd_conversion_coeff", i, uint16_t(after.pd_conversion_coeff[i]),
			   be16(ref.image, rm::kPdafCoeff + 2 * i));
	for (unsigned i = 0; i < rm::kPdafExtraWords; i++)
		expect_u16("pdaf_extra", i, after.pdaf_extra[i], be16(ref.image, rm::kPdafExtra + 2 * i));
}

uint16_t actuator_u16(const uint8_t *record, size_t offset)
{
	uint16_t value;
	memcpy(&value, record + offset, sizeof(value));
	return value;
}

} // namespace

void decode_reference(reference &ref, const family &fam, const uint8_t *otp, uint32_t raw_size)
{
	const camhost::module_desc *module = camhost::find_module(fam.module);
	if (!module)
		fail("the image checker does not know the module %s", fam.module);
	ref.fam = &fam;
	ref.raw_size = raw_size;
	const uint32_t full = module->layout->image_bytes;
	ref.image.assign(full, kBlankByte);
	if (otp)
		memcpy(ref.image.data(), otp, raw_size < full ? raw_size : full);
	for (bool &valid : ref.valid)
		valid = false;
	if (!otp || raw_size == 0)
		return;

	const nlohmann::json report = camhost::check_image(*module, ref.image);
	for (const nlohmann::json &block : report["blocks"]) {
		const uint32_t checksum = block["checksum_offset"].get<uint32_t>();
		ref.valid[block_of(block["name"].get<std::string>())] =
			block["status"] == "valid" && checksum < raw_size;
	}
}

void check_decoded_outputs(const reference &ref, entry_kind entry, const uint8_t *before,
			   const eeprom_ctrl_t &after)
{
	const bool rear = ref.fam->rear;
	const bool lensshading_only = !rear && entry == ENTRY_THIRD;
	const auto each = [&](ref_block block, void (*check)(const reference &, const eeprom_ctrl_t &),
			      size_t first, size_t length) {
		if (ref.valid[block])
			check(ref, after);
		else
			expect_kept(kBlockNames[block], before, after, first, length);
	};

	each(REF_LSC, check_lsc, offsetof(eeprom_ctrl_t, lsc_tables), sizeof(after.lsc_tables));
	if (lensshading_only)
		return;
	each(REF_AWB, check_awb, offsetof(eeprom_ctrl_t, wb_calib), sizeof(after.wb_calib));
	if (!rear)
		return;
	each(REF_PDAF, check_pdaf, offsetof(eeprom_ctrl_t, pdaf_gain),
	     offsetof(eeprom_ctrl_t, pdaf_extra) + sizeof(after.pdaf_extra) -
		     offsetof(eeprom_ctrl_t, pdaf_gain));
	if (ref.fam->reports_dual)
		each(REF_AEC, check_aec, offsetof(eeprom_ctrl_t, dual_aec), sizeof(after.dual_aec));

	if (ref.valid[REF_AF]) {
		check_af(ref, after);
	} else {
		const af_calib_t &af = after.af_calib;
		if (uint16_t(af.macro_dac) != 0xffff || uint16_t(af.infinity_dac) != 0xffff ||
		    uint16_t(af.starting_dac) != 0xffff)
			fail("the AF block is not valid, yet af_calib holds %u, %u, %u, not 0xffff",
			     uint16_t(af.macro_dac), uint16_t(af.infinity_dac),
			     uint16_t(af.starting_dac));
	}
}

adjustment expected_adjustment(const family &fam, const af_calib_t &af,
			       const uint8_t *actuator_before)
{
	adjustment out{};
	const uint16_t region_size = actuator_u16(actuator_before, kActuatorRegionSize);
	/* A tuning without a region in the record's room is refused like one without steps. */
	if (region_size < 1 || region_size > kTuningRegions)
		return out;
	const size_t last = kActuatorRegionParamsOffset + kActuatorRegionBytes * (region_size - 1u);
	const uint16_t total_steps = static_cast<uint16_t>(
		actuator_u16(actuator_before, last) -
		actuator_u16(actuator_before, kActuatorRegionParamsOffset + 2));
	const uint16_t q = actuator_u16(actuator_before, kActuatorQvalue);
	if (total_steps == 0 || q == 0 || q > 4096)
		return out;

	out.result = 1;
	out.writes_code_per_step = true;
	const uint16_t macro = static_cast<uint16_t>(af.macro_dac);
	const uint16_t infinity = static_cast<uint16_t>(af.infinity_dac);
	if (macro == 0xffff) {
		out.code_per_step = q;
		return out;
	}

	uint32_t per_step;
	out.writes_initial_code = true;
	if (fam.reports_dual) {
		/* rear main: its own margins, in double precision, then single precision */
		const uint16_t range = static_cast<uint16_t>(macro - infinity);
		const int32_t start = static_cast<int32_t>(double(infinity) + double(range) * -0.225);
		double span;
		if (start < 0) {
			out.initial_code = 0;
			span = double(infinity) + double(range) * 1.16;
		} else {
			out.initial_code = static_cast<uint16_t>(start);
			span = double(range) * 1.385;
		}
		const float steps = static_cast<float>(static_cast<uint32_t>(span));
		per_step = static_cast<uint32_t>(steps / static_cast<float>(total_steps) *
						 static_cast<float>(q));
	} else {
		/* rear auxiliary: the codes as corrected by the format call */
		const int32_t range = int32_t(macro) - int32_t(infinity);
		const float product = static_cast<float>(range) / static_cast<float>(total_steps) *
				      static_cast<float>(q);
		per_step = product < 0.0f ? 0 : static_cast<uint32_t>(product);
		out.initial_code = infinity;
	}
	out.code_per_step = static_cast<uint16_t>(per_step);
	return out;
}

} // namespace camfuzz
