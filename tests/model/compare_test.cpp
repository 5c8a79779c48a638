// SPDX-License-Identifier: Apache-2.0
/*
 * The model's comparison with a plug-in's records (model/compare.h) and
 * the values it derives (model/derived.h). The images are written at the
 * documented offsets as literals; the real plug-ins fill the records, as
 * the host has them do, and agree with the model; one value changed in a
 * record is exactly one difference, with both values.
 */
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/compare.h"
#include "model/derived.h"
#include "model/modules.h"
#include "tests/kit/actuator_record.h"
#include "tests/kit/log.h"
#include "tests/kit/otp_image.h"
#include "tests/kit/plugin.h"
#include "tests/kit/record.h"
#include "tests/kit/scratch_dir.h"

namespace camtest {
namespace {

using camhost::record_difference;

const char kRearMain[] = "quarv_imx486_ofilm_ii";
const char kRearAux[] = "quarv_imx376_ofilm_back_ii";
const char kFront[] = "quarv_imx376_ofilm_front_ii";

/* What the rear families share: identity, AF, AWB, LSC and PDAF at their documented offsets. */
void put_rear_blocks(OtpImage &otp)
{
	otp[1] = 0x2b; /* module id */
	otp[2] = 21;
	otp[3] = 3;
	otp[4] = 9;
	// With infinity 200 and macro 600 the range is 400, from which the tuning values 110 and 709
	// expected further down follow.
	otp.be16(68, 200); /* infinity */
	otp.be16(70, 600); /* macro */
	otp.be16(76, 250);
	otp.be16(78, 650);
	otp.be16(80, 400);
	// Each block is sealed after its values are written, because the checksum depends on them. The
	// arguments are the flag, the first and last byte covered, and the checksum's place.
	otp.seal(66, 67, 81, 82);
	otp[88] = 0;	    /* the record keeps Gr/Gb */
	// Ratios are stored times 1024: 614 / 1024 = 0.599609375, the model value in the white-balance
	// case below.
	otp.be16(90, 614);  /* R/Gr */
	otp.be16(92, 691);  /* B/Gr */
	// 2048 / 1024 = 2.0 is Gb/Gr, while the record's gr_over_gb is the inverse, 0.5.
	otp.be16(94, 2048); /* Gb/Gr 2.0 */
	otp.seal(86, 87, 101, 102);
	/* point i, channel c (R, Gr, Gb, B): 1000 (c + 1) + i */
	for (unsigned i = 0; i < 221; i++)
		for (unsigned c = 0; c < 4; c++)
			otp.be16(135 + 8 * i + 2 * c, uint16_t(1000 * (c + 1) + i));
	// The last gain, i = 220 and c = 3, starts at 135 + 1760 + 6 = 1901 and so ends on 1902, the
	// last byte covered.
	otp.seal(130, 131, 1902, 1903);
	otp.be16(3700, 4);
	otp.be16(3702, 17);
	otp.be16(3704, 13);
	// The two gain lists touch: left entry 220 takes bytes 4146 and 4147, and right entry 0 starts
	// at 4148. The differing bases 600 and 900 make a mix-up of the lists show as a wrong value.
	for (unsigned i = 0; i < 221; i++) {
		otp.be16(3706 + 2 * i, uint16_t(600 + i));
		otp.be16(4148 + 2 * i, uint16_t(900 + i));
	}
	otp.be16(4590, 44);
	otp.be16(4592, 55);
	otp.be16(4594, 66);
	/* coefficient i: 7 i - 150 */
	for (unsigned i = 0; i < 48; i++)
		otp.be16(4596 + 2 * i, uint16_t(int16_t(7 * int(i) - 150)));
	// Coefficient 47 takes bytes 4690 and 4691, the end of the block. The early coefficients are
	// negative, such as 7 x 3 - 150 = -129 for index 3, so the sign has to survive the reading.
	otp.seal(3698, 3699, 4691, 4692);
}

OtpImage rear_main_image()
{
	OtpImage otp(7158);
	put_rear_blocks(otp);
	otp.be16(3684, 1024); /* brightness ratio */
	otp.be16(3686, 256);  /* master gain */
	otp.be16(3688, 3000); /* master line count */
	otp.be16(3690, 300);  /* aux gain */
	otp.be16(3692, 2900); /* aux line count */
	otp.seal(3682, 3683, 3694, 3695);
	// The pattern wraps at 256 and differs from byte to byte, so shifted data does not match. The
	// side file starts at i = 1, byte 4964: its byte 9 is i = 10, and 5 x 10 + 1 = 51 = 0x33, as
	// the side file case below expects.
	for (unsigned i = 0; i < 2049; i++)
		otp[4963 + i] = uint8_t(5 * i + 1);
	otp.seal(4962, 4963, 7011, 7012);
	return otp;
}

OtpImage rear_aux_image()
{
	OtpImage otp(7158);
	put_rear_blocks(otp);
	for (unsigned i = 0; i < 560; i++)
		otp[4963 + i] = uint8_t(7 * i + 3);
	otp.seal(4962, 4963, 5522, 5523);
	return otp;
}

// The front module has its own offsets and does not use put_rear_blocks(). Its gains are 500 (c +
// 1) + i, so r[220] is 720 and b[0] is 2000, the numbers the last two ModelCompare tests rely on.
OtpImage front_image()
{
	OtpImage otp(6390);
	otp[1] = 0x11;
	otp[2] = 22;
	otp[3] = 6;
	otp[4] = 30;
	otp.seal(0, 1, 35, 36);
	otp.be16(70, 600);
	otp.be16(72, 700);
	otp.be16(74, 1000);
	otp.seal(66, 67, 81, 82);
	for (unsigned i = 0; i < 221; i++)
		for (unsigned c = 0; c < 4; c++)
			otp.be16(115 + 8 * i + 2 * c, uint16_t(500 * (c + 1) + i));
	otp.seal(110, 111, 1882, 1883);
	for (unsigned i = 0; i < 560; i++)
		otp[1887 + i] = uint8_t(3 * i + 2);
	otp.seal(1886, 1887, 2446, 2447);
	return otp;
}

/* A plug-in run as the host makes it: format, items and (rear) the AF adjustment on a DW9763 tuning. */
struct plugin_run {
	// The record starts as zeros, so an output the plug-in leaves alone reads 0; this is the
	// "model 0" of unusable blocks. The vendor member is declared before the record and exists
	// before the constructor body runs, so the side file lands in the scratch folder.
	explicit plugin_run(const std::string &module, const OtpImage &image)
		: layout(*camhost::find_module(module)->layout), otp(image.bytes()), record(0)
	{
		reset_platform();
		EepromLibrary lib(module);
		EXPECT_TRUE(lib.loaded()) << lib.error();
		// The record points into the otp member, which therefore has to stay unchanged in size for
		// as long as the run is used.
		record.set_otp(otp);
		// Taken after set_otp(), so the data pointer and size are alike in both copies, and before
		// format() and items(), so it holds what the plug-in found.
		memcpy(before.get(), record.ctrl(), sizeof(eeprom_ctrl_t));
		lib.format(record.ctrl());
		lib.items(record.ctrl());
		// Copied by value, because lib is local to this constructor while the identity is compared
		// later.
		if (const module_identity_t *info = lib.module_info()) {
			identity = *info;
			has_identity = true;
		}
		if (layout.actuator_fit != actuator_fit_rule::none) {
			actuator.single_region(100, 128);
			// autofocus() rewrites the tuning in place, and the model needs the values from before
			// the call to work out its own fit.
			tuning_before = actuator.table()->tuning;
			record.set_actuator(actuator.table());
			result = lib.autofocus(record.ctrl());
		}
		// A file that was not written is kept as nullopt and not as an empty vector, since read()
		// alone gives the same result for both.
		for (const layout_export &e : layout.exports)
			exports.push_back({ &e, vendor.exists(e.file)
							? std::optional(vendor.read(e.file))
							: std::nullopt });
	}

	camhost::plugin_output output()
	{
		camhost::plugin_output out{ .record = record.ctrl(),
					    .before = before.get(),
					    .items = true,
					    .identity_looked_up = true,
					    .identity = has_identity ? &identity : nullptr,
					    .adjustment = std::nullopt,
					    .exports = exports };
		if (layout.actuator_fit != actuator_fit_rule::none)
			out.adjustment = camhost::adjustment_call{ &tuning_before,
								   &actuator.table()->tuning,
								   result };
		return out;
	}

	std::vector<std::string> differences()
	{
		std::vector<std::string> texts;
		for (const record_difference &d : camhost::compare_output(layout, otp, output()))
			texts.push_back(d.text());
		return texts;
	}

	const family_layout &layout;
	std::vector<uint8_t> otp;
	VendorDataDir vendor;
	Record record;
	std::unique_ptr<eeprom_ctrl_t> before{ new eeprom_ctrl_t };
	module_identity_t identity{};
	bool has_identity = false;
	ActuatorRecord actuator;
	actuator_tuning_t tuning_before{};
	int result = 0;
	std::vector<camhost::exported_file> exports;
};

using texts = std::vector<std::string>;

TEST(ModelCompare, EachFamilysPluginAgreesWithTheModel)
{
	const struct {
		const char *module;
		OtpImage image;
	} cases[] = {
		{ kRearMain, rear_main_image() },
		{ kRearAux, rear_aux_image() },
		{ kFront, front_image() },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.module);
		plugin_run run(c.module, c.image);
		EXPECT_EQ(run.differences(), texts{});
		/* The run did write: the side file is there and the model's codes are the record's. */
		EXPECT_TRUE(run.exports.at(0).bytes.has_value());
	}
}

TEST(ModelCompare, BlocksThatAreNotUsableAgreeTooAndWhatIsWrittenIntoThemIsADifference)
{
	OtpImage image = rear_main_image();
	image[86] = 0;	  /* AWB flag */
	image[66] = 0;	  /* AF flag: the codes for none */
	// Flipping one bit is sure to change the checksum byte, whatever it held. The block's flag
	// stays set, so here the checksum alone makes PDAF unusable, while AWB and AF fail by their
	// flags.
	image[3699] ^= 1; /* PDAF checksum broken */
	plugin_run run(kRearMain, image);
	EXPECT_EQ(run.differences(), texts{});
	// The field is a signed 16-bit number, so the code for none reads as -1; the cast compares its
	// bit pattern.
	EXPECT_EQ(uint16_t(run.record.ctrl()->af_calib.macro_dac), 0xffff);

	run.record.ctrl()->wb_calib.b_over_gr[2] = 0.25f;
	EXPECT_EQ(
		run.differences(),
		texts{ "white_balance.b_over_gr[2] (from awb.b_over_gr, not usable): library 0.25, "
		       "model 0" });
	/* Exact to the bit: -0 is not the 0 the record held. */
	run.record.ctrl()->wb_calib.b_over_gr[2] = -0.0f;
	EXPECT_EQ(run.differences(),
		  texts{ "white_balance.b_over_gr[2] (from awb.b_over_gr, not usable): library -0, "
			 "model 0" });
	// Puts back the value the record held, so that the next check sees its own change only.
	run.record.ctrl()->wb_calib.b_over_gr[2] = 0;
	/* A byte no member names: pdaf_gain.offset_x, 2 bytes into the PDAF outputs. */
	run.record.ctrl()->pdaf_gain.offset_x = 0x0105;
	// On a little-endian build 0x0105 is stored as 05 01, so bytes 2 and 3 both differ. They give
	// one difference, which names the first of them.
	EXPECT_EQ(run.differences(), texts{ "pdaf output byte 2 (from pdaf, not usable): library "
					    "byte 2 0x05, model byte 2 0x00" });
}

/* One value changed in what the rear main plug-in left: exactly that difference. */
TEST(ModelCompare, OneValueChangedIsExactlyOneDifferenceWithBothValues)
{
	// apply works on a finished run, after the plug-in has written its outputs, and so stands for
	// a plug-in that got one value wrong.
	struct change {
		const char *what;
		void (*apply)(plugin_run &);
		const char *text;
	};
	// The model values follow from rear_main_image(): gb[17] is 1000 x 3 + 17 = 3017, right[220]
	// is 900 + 220 = 1120, and coefficient 3 is -129. A starting code of -1 is printed as 65535
	// because AF codes are shown unsigned.
	const change changes[] = {
		{ "a white-balance ratio",
		  [](plugin_run &r) { r.record.ctrl()->wb_calib.r_over_gr[5] = 0.5f; },
		  "white_balance.r_over_gr[5] (from awb.r_over_gr): library 0.5, model 0.599609375" },
		{ "the Gr/Gb form",
		  [](plugin_run &r) { r.record.ctrl()->wb_calib.gr_over_gb = 2.0f; },
		  "white_balance.gr_over_gb (from awb.gb_over_gr): library 2, model 0.5" },
		{ "an AF code", [](plugin_run &r) { r.record.ctrl()->af_calib.macro_dac = 601; },
		  "af.macro_dac (from af.macro): library 601, model 600" },
		{ "the starting code",
		  [](plugin_run &r) { r.record.ctrl()->af_calib.starting_dac = -1; },
		  "af.starting_dac (from af.infinity): library 65535, model 200" },
		{ "a lens-shading gain",
		  [](plugin_run &r) { r.record.ctrl()->lsc_tables[2].gb_gain[17] = 1.5f; },
		  "lens_shading.table2.gb[17] (from lsc.gb[17]): library 1.5, model 3017" },
		{ "a mesh size",
		  [](plugin_run &r) { r.record.ctrl()->lsc_tables[3].mesh_size = 220; },
		  "lens_shading.table3.mesh_size (from lsc.r): library 220, model 221" },
		{ "a PDAF coefficient",
		  [](plugin_run &r) { r.record.ctrl()->pd_conversion_coeff[3] = 0; },
		  "pdaf.coefficients[3]: library 0, model -129" },
		{ "a PDAF gain",
		  [](plugin_run &r) { r.record.ctrl()->pdaf_gain.right_gain[220] = 7; },
		  "pdaf.right[220]: library 7, model 1120" },
		{ "an AEC value",
		  [](plugin_run &r) { r.record.ctrl()->dual_aec.ref_aux_gain = 301; },
		  "dual_aec.ref_aux_gain (from aec.aux_gain): library 301, model 300" },
		{ "a calibration item",
		  [](plugin_run &r) { r.record.ctrl()->calib_items.is_wbc = 0; },
		  "calib_items.is_wbc (from awb): library 0, model 1" },
		{ "the identity", [](plugin_run &r) { r.identity.day = 10; },
		  "identity.day: library 10, model 9" },
		{ "the missing identity", [](plugin_run &r) { r.has_identity = false; },
		  "identity: library module_info_t missing, model present" },
		{ "the tuning's step",
		  [](plugin_run &r) {
			  r.actuator.table()->tuning.region_params[0].code_per_step = 1;
		  },
		  "tuning.code_per_step: library 1, model 709" },
		{ "the tuning's start",
		  [](plugin_run &r) { r.actuator.table()->tuning.initial_code = 0; },
		  "tuning.initial_code: library 0, model 110" },
		{ "the adjustment's result", [](plugin_run &r) { r.result = 0; },
		  "tuning.result: library 0, model 1" },
		{ "the side file's bytes", [](plugin_run &r) { r.exports[0].bytes->at(9) = 0; },
		  "export.arcsoft_calibration_data.bin (from arcsoft): library byte 9 0x00, model byte 9 0x33" },
		{ "the side file missing", [](plugin_run &r) { r.exports[0].bytes.reset(); },
		  "export.arcsoft_calibration_data.bin (from arcsoft): library not written, model written" },
	};
	for (const change &c : changes) {
		SCOPED_TRACE(c.what);
		// Each case needs a fresh run, since the changes are not undone and would add up from one
		// case to the next.
		plugin_run run(kRearMain, rear_main_image());
		c.apply(run);
		EXPECT_EQ(run.differences(), texts{ c.text });
	}
}

TEST(ModelCompare, TheTestHookAltersTheModelsValueOfOneField)
{
	plugin_run run(kFront, front_image());
	const std::vector<record_difference> found = camhost::compare_output(
		run.layout, run.otp, run.output(),
		{ .only_key = {}, .altered = "lens_shading.table0.r[220]" });
	ASSERT_EQ(found.size(), 1u);
	EXPECT_EQ(found[0].text(),
		  "lens_shading.table0.r[220] (from lsc.r[220]): library 720, model 721");
	EXPECT_EQ(found[0].library, "720");
	EXPECT_EQ(found[0].model, "721");
}

TEST(ModelCompare, TheLensShadingFormatterIsComparedOnItsOwnOutputs)
{
	plugin_run run(kFront, front_image());
	run.record.ctrl()->wb_calib.r_over_gr[0] = 9.0f;
	run.record.ctrl()->lsc_tables[1].b_gain[0] = 9.0f;
	std::vector<std::string> found;
	for (const record_difference &d : camhost::compare_output(
		     run.layout, run.otp, run.output(), { .only_key = "lsc", .altered = {} }))
		found.push_back(d.text());
	EXPECT_EQ(found,
		  texts{ "lens_shading.table1.b[0] (from lsc.b[0]): library 9, model 2000" });
}

/*
 * A model's value that its record element cannot hold is a difference even
 * where the bytes agree: read as unsigned, coefficient i (7 i - 150) is
 * 65536 + 7 i - 150 for the first 22, which the record's int16_t stores in
 * the same two bytes as the signed value the plug-in wrote.
 */
TEST(ModelCompare, AValueTheRecordCannotHoldIsADifferenceWhateverItsBytes)
{
	plugin_run run(kRearMain, rear_main_image());
	std::vector<layout_field> fields(run.layout.fields.begin(), run.layout.fields.end());
	for (layout_field &f : fields)
		if (std::string_view(f.key) == "pdaf" && std::string_view(f.name) == "coefficients")
			f.encoding = field_encoding::be16;
	family_layout unsigned_layout = run.layout;
	unsigned_layout.fields = fields;
	texts want;
	for (int i = 0; i < 22; i++)
		want.push_back("pdaf.coefficients[" + std::to_string(i) + "]: library " +
			       std::to_string(7 * i - 150) + ", model " +
			       std::to_string(65536 + 7 * i - 150));
	texts found;
	for (const record_difference &d :
	     camhost::compare_output(unsigned_layout, run.otp, run.output()))
		found.push_back(d.text());
	EXPECT_EQ(found, want);
}

/* The rear auxiliary correction, worked out by hand from the documented rule. */
TEST(ModelDerived, RearAuxiliaryCodesAreWidenedByTheirMarginsAndClamped)
{
	// As the cases work out, macro gains 30 plus 0.16 of the range and is capped at 1023. Infinity
	// loses 25 plus 0.2 of the range and becomes 0 where that would go below it. Fractions are cut
	// off, not rounded.
	const struct {
		const char *what;
		int16_t macro, infinity;
		uint16_t want_macro, want_infinity;
	} cases[] = {
		/* range 400: 30 + 64 + 600 = 694; 200 - 25 - 80 = 95 */
		{ "within the range", 600, 200, 694, 95 },
		/* range 394: 30 + 63.04 + 517 = 610.04; 123 - 25 - 78.8 = 19.2 */
		{ "fractions truncated", 517, 123, 610, 19 },
		/* range 900: 30 + 144 + 1000 = 1174 capped; 25 + 180 above 100 gives 0 */
		{ "macro capped, infinity floored", 1000, 100, 1023, 0 },
		/* range -200 as unsigned is 2^32 - 200, 4294967040 in single precision: both clamp */
		{ "macro below infinity", 100, 300, 1023, 0 },
		/* range 0: 30 + 25, and 25 is not above 25, so 25 - 25 = 0 by the formula */
		{ "infinity just at the margin", 25, 25, 55, 0 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		const camhost::af_codes got = camhost::widened_af_codes(c.macro, c.infinity);
		EXPECT_EQ(got.macro, c.want_macro);
		EXPECT_EQ(got.infinity, c.want_infinity);
	}
}

TEST(ModelDerived, TheFitOfEachRuleAndAnUnusableTuning)
{
	// Builds a one-region tuning with a starting code of 222, a number no fit in the table
	// produces, so a result of 222 shows that the code was left alone. region_size is written
	// after single_region() so that the case's value is the one that stands.
	const auto tuning = [](uint16_t region_size, uint16_t steps, uint32_t qvalue) {
		ActuatorRecord r;
		r.single_region(steps, qvalue, 222);
		r.put_u16(6170, region_size);
		return r.table()->tuning;
	};
	// With margins, the travel runs from infinity - 0.225 x range to macro + 0.16 x range: for 200
	// and 600 that is 110 to 664, or 554 codes. Then 554 / 100 x 128 = 709.12, cut to 709. The
	// last cases fix the limits: region_size 0 and 6 are refused while 1 is taken, and qvalue 4097
	// is refused while 4096 is taken.
	const struct {
		const char *what;
		actuator_fit_rule rule;
		actuator_tuning_t before;
		camhost::af_codes codes;
		int result;
		int16_t initial_code;
		uint16_t code_per_step;
	} cases[] = {
		/* start 200 - 0.225 x 400 = 110; 1.385 x 400 = 554 codes over 100 steps, x 128 */
		{ "margins",
		  actuator_fit_rule::with_margins,
		  tuning(1, 100, 128),
		  { 600, 200 },
		  1,
		  110,
		  709 },
		/* start 9 - 0.225 x 43 = -0.675 truncates to 0, not negative: 1.385 x 43 = 59.555 */
		{ "start truncated to 0",
		  actuator_fit_rule::with_margins,
		  tuning(1, 100, 128),
		  { 52, 9 },
		  1,
		  0,
		  75 },
		/* start 9 - 0.225 x 401 below 0: 0, and 9 + 1.16 x 401 = 474.16 */
		{ "margins from 0",
		  actuator_fit_rule::with_margins,
		  tuning(1, 100, 128),
		  { 410, 9 },
		  1,
		  0,
		  606 },
		/* 694 - 95 = 599 codes over 100 steps, x 128 = 766.72 */
		{ "from infinity",
		  actuator_fit_rule::from_infinity,
		  tuning(1, 100, 128),
		  { 694, 95 },
		  1,
		  95,
		  766 },
		/* 599 / 100 x 4096 = 24535.04: the largest qvalue taken */
		{ "qvalue 4096",
		  actuator_fit_rule::from_infinity,
		  tuning(1, 100, 4096),
		  { 694, 95 },
		  1,
		  95,
		  24535 },
		{ "no AF codes",
		  actuator_fit_rule::from_infinity,
		  tuning(1, 100, 128),
		  {},
		  1,
		  222,
		  128 },
		{ "region_size 0",
		  actuator_fit_rule::from_infinity,
		  tuning(0, 100, 128),
		  { 694, 95 },
		  0,
		  222,
		  1 },
		{ "region_size 6",
		  actuator_fit_rule::with_margins,
		  tuning(6, 100, 128),
		  { 600, 200 },
		  0,
		  222,
		  1 },
		{ "qvalue 4097",
		  actuator_fit_rule::with_margins,
		  tuning(1, 100, 4097),
		  { 600, 200 },
		  0,
		  222,
		  1 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		const camhost::fitted_tuning got = camhost::fit_tuning(c.rule, c.before, c.codes);
		// Result 1 does not by itself mean a new starting code: the case without AF codes returns
		// 1 and still keeps 222, so all three values are checked.
		EXPECT_EQ(got.result, c.result);
		EXPECT_EQ(got.initial_code, c.initial_code);
		EXPECT_EQ(got.code_per_step, c.code_per_step);
	}
}

} // namespace
} // namespace camtest
