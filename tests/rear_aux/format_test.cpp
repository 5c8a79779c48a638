// SPDX-License-Identifier: Apache-2.0
#include <cmath>

#include "tests/rear_aux/fixture.h"

using namespace camtest;

namespace {

// Checks how the library decodes an OTP image into the host's record: white balance, autofocus,
// lens shading and PDAF, plus the module identity, which stays in the library. Each block is taken
// only if it fits the buffer, its flag is 1 and its checksum matches, and a bad block does not
// stop the others. Tests compare snapshots of the record against the output ranges collected here,
// so a write anywhere else is noticed. The items call comes after formatting and reports which
// blocks passed.
std::vector<Range> rear_aux_outputs()
{
	std::vector<Range> out = { ranges::kWbCalib, ranges::kAfCalib };
	for (const Range &r : ranges::lsc_tables())
		out.push_back(r);
	for (const Range &r : ranges::pdaf())
		out.push_back(r);
	return out;
}

} // namespace

TEST_P(RearAuxTest, DecodesEveryBlockOfAValidImage)
{
	EepromLibrary &lib = load();
	const OtpImage otp = rear_aux_image();
	Record rec;
	rec.set_otp(otp.bytes());
	// Taken before the call, so that the comparison further down finds every byte that formatting
	// touched.
	const std::vector<uint8_t> before = rec.snapshot();
	lib.format(rec.ctrl());

	const module_identity_t *info = lib.module_info();
	ASSERT_NE(info, nullptr);
	EXPECT_EQ(info->module_id, 0x2b);
	EXPECT_EQ(info->year, 21);
	EXPECT_EQ(info->month, 3);
	EXPECT_EQ(info->day, 9);

	// One ratio from the OTP is repeated over sixteen entries.
	for (size_t i = 0; i < 16; i++) {
		// The factor is 1/1024, a power of two, so the product is exact and may be compared with
		// ==.
		EXPECT_EQ(rec.f32(264 + 4 * i), 614 * 0.0009765625f);
		EXPECT_EQ(rec.f32(328 + 4 * i), 691 * 0.0009765625f);
	}
	// OTP byte 88 is 0, which asks for the reciprocal: 2048 / 1024 = 2.0 is stored as 0.5.
	EXPECT_EQ(rec.f32(392), 0.5f); /* reciprocal of Gb/Gr 2.0 */

	/* OTP macro 600, infinity 200, after margin and lens sag. */
	EXPECT_EQ(rec.i16(396), 694);
	EXPECT_EQ(rec.i16(398), 95);
	EXPECT_EQ(rec.i16(400), 95);

	// The one OTP table is copied four times, 3540 bytes apart: 4 bytes for the count and its
	// padding, then four channels of 221 floats.
	for (size_t k = 0; k < 4; k++) {
		const size_t table = 412 + 3540 * k;
		EXPECT_EQ(rec.u16(table), 221);
		for (unsigned i = 0; i < 221; i++) {
			// Grid values are converted to float without scaling. In the OTP the four channels
			// alternate point by point; here each is stored in one run.
			ASSERT_EQ(rec.f32(table + 4 + 4 * i), float(aux_lsc_value(0, i)));
			ASSERT_EQ(rec.f32(table + 888 + 4 * i), float(aux_lsc_value(1, i)));
			ASSERT_EQ(rec.f32(table + 1772 + 4 * i), float(aux_lsc_value(2, i)));
			ASSERT_EQ(rec.f32(table + 2656 + 4 * i), float(aux_lsc_value(3, i)));
		}
	}

	EXPECT_EQ(rec.u16(73904), 4);
	EXPECT_EQ(rec.u16(73914), 17);
	EXPECT_EQ(rec.u16(73916), 13);
	for (unsigned i = 0; i < 221; i++) {
		EXPECT_EQ(rec.u16(73918 + 2 * i), 600 + i);
		EXPECT_EQ(rec.u16(74868 + 2 * i), 900 + i);
	}
	for (unsigned i = 0; i < 48; i++)
		EXPECT_EQ(rec.i16(75818 + 2 * i), aux_pd_coefficient(i));
	EXPECT_EQ(rec.u16(76220), 44);
	EXPECT_EQ(rec.u16(76222), 55);
	EXPECT_EQ(rec.u16(76224), 66);

	/* dual_aec stays as the host left it although bytes 3682-3695 form a valid block. */
	EXPECT_EQ(changes_outside(before, rec.snapshot(), rear_aux_outputs()), "");

	// A new snapshot, so that the items call is judged apart from what formatting wrote.
	const std::vector<uint8_t> before_items = rec.snapshot();
	lib.items(rec.ctrl());
	/* is_insensor, is_afc, is_wbc, is_lsc, is_dpc, is_ois, is_dual */
	EXPECT_EQ(calibration_items(rec), (CalibrationItems{ 0, 1, 1, 1, 0, 0, 0 }));
	EXPECT_EQ(changes_outside(before_items, rec.snapshot(), { ranges::kCalibItems }), "");
}

// Checks rounding, capping and the clamp at zero, in the record as well as in the two log lines.
TEST_P(RearAuxTest, AfCodesGetMarginAndLensSag)
{
	struct Case {
		uint16_t macro, infinity; /* as burnt into the OTP */
		int16_t new_macro, new_infinity;
		int otp_range, new_range;
	};
	// With range = macro - infinity, the rows follow macro + 0.16 x range + 30, at most 1023, and
	// infinity - 0.2 x range - 25, not below 0. For 600/200 that is 600 + 64 + 30 = 694 and 200 -
	// 80 - 25 = 95. Fractions are dropped after the sum.
	const Case cases[] = {
		{ 600, 200, 694, 95, 400, 599 },
		{ 500, 100, 594, 0, 400, 594 },	    /* infinity would be -5 */
		{ 1000, 200, 1023, 15, 800, 1008 }, /* macro 1158 capped */
		{ 512, 128, 603, 26, 384, 577 },    /* 603.44 and 26.2 truncated */
		{ 100, 200, 1023, 0, -100, 1023 },  /* macro below infinity: range wraps */
		{ 300, 300, 330, 275, 0, 55 },
		{ 3000, 2000, 1023, 1775, 1000, -752 }, /* no lower bound on the new range */
		{ 806, 0, 964, 0, 806, 964 },		/* 964.96 truncated, not rounded */
		{ 602, 200, 696, 94, 402, 602 },	/* infinity 94.6 truncated, not rounded */
		{ 85, 35, 123, 0, 50, 123 },		/* 25 + 10 equals the infinity code: 0 */
		{ 85, 36, 122, 1, 49, 121 },		/* 34.8 below 36: kept, 1.2 truncated */
		{ 85, 34, 123, 0, 51, 123 },		/* 35.2 above 34: 0 */
		{ 84, 34, 122, 0, 50, 122 },		/* 35 one above 34: 0, not 34 - 35 */
		{ 994, 994, 1023, 969, 0, 54 },		/* exactly 1024 is capped */
		{ 992, 992, 1022, 967, 0, 55 },		/* 1022 is kept */
	};
	const std::string af = std::string("6 <SENSOR><ERROR> ") + GetParam() +
			       "_eeprom_format_afdata: #: [morvek af otp] AF ";
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.macro) + "/" + std::to_string(c.infinity));
		EepromLibrary &lib = load();
		OtpImage otp = rear_aux_image();
		put_af_codes(otp, c.macro, c.infinity);
		Record rec;
		rec.set_otp(otp.bytes());
		lib.format(rec.ctrl());

		EXPECT_EQ(rec.i16(396), c.new_macro);
		EXPECT_EQ(rec.i16(398), c.new_infinity);
		EXPECT_EQ(rec.i16(400), c.new_infinity);

		// The two AF lines are searched for among the rest, and each must appear once. Both ranges
		// are logged as signed numbers, so -100 and -752 appear as such.
		const std::vector<std::string> summary = log_summary();
		const std::string otp_line = af + "OTP(horizontal) DAC: macro " +
					     std::to_string(c.macro) + " infinity " +
					     std::to_string(c.infinity) + " dac range " +
					     std::to_string(c.otp_range) + "\n";
		const std::string new_line = af + "new DAC with margin and lens sag: macro " +
					     std::to_string(c.new_macro) + " infinity " +
					     std::to_string(c.new_infinity) + " dac range " +
					     std::to_string(c.new_range) + "\n";
		EXPECT_EQ(std::count(summary.begin(), summary.end(), otp_line), 1) << otp_line;
		EXPECT_EQ(std::count(summary.begin(), summary.end(), new_line), 1) << new_line;
	}
}

// An unprogrammed image is reported block by block, and the host's values stay, except the AF
// codes, which become 0xffff so that a later adjustment can tell there is no calibration.
TEST_P(RearAuxTest, ZeroImageLeavesOutputsAndReportsNothing)
{
	EepromLibrary &lib = load();
	/* An identity left by an earlier module, which the zero image must overwrite. */
	module_identity_t *info = const_cast<module_identity_t *>(lib.module_info());
	ASSERT_NE(info, nullptr);
	*info = { .module_id = 0x2b, .year = 21, .month = 3, .day = 9 };
	const OtpImage otp(kRearImageBytes);
	Record rec;
	rec.set_otp(otp.bytes());
	const std::vector<uint8_t> before = rec.snapshot();
	lib.format(rec.ctrl());

	EXPECT_EQ(changes_outside(before, rec.snapshot(), { ranges::kAfCalib }), "");
	EXPECT_EQ(rec.u16(396), 0xffff);
	EXPECT_EQ(rec.u16(398), 0xffff);
	EXPECT_EQ(rec.u16(400), 0xffff);
	// The OR is zero only if all four fields are.
	EXPECT_EQ(info->module_id | info->year | info->month | info->day, 0);

	const std::string m = GetParam();
	// The whole log is compared, so the order of decoding is fixed as well: white balance, lens
	// shading, autofocus, PDAF.
	EXPECT_EQ(log_summary(),
		  (std::vector<std::string>{
			  "6 <SENSOR><ERROR> " + m +
				  "_eeprom_format_wbdata: #: AWB flag empty or invalid!\n",
			  "6 <SENSOR><ERROR> " + m +
				  "_eeprom_format_lensshading: #: LSC flag empty or invalid!\n",
			  "6 <SENSOR><ERROR> " + m +
				  "_eeprom_format_afdata: #: AF flag empty or invalid!\n",
			  "6 <SENSOR><ERROR> " + m +
				  "_eeprom_format_pdafgain: #: PDAF flag empty or invalid!\n",
		  }));

	const std::vector<uint8_t> before_items = rec.snapshot();
	lib.items(rec.ctrl());
	for (size_t offset = 208; offset <= 232; offset += 4)
		EXPECT_EQ(rec.i32(offset), 0) << offset;
	EXPECT_EQ(changes_outside(before_items, rec.snapshot(), { ranges::kCalibItems }), "");
}

// One damaged byte must cost exactly one block. Bytes that no output uses still count in the
// checksum, so changing them rejects the block too.
TEST_P(RearAuxTest, CorruptBlocksKeepTheirOutputs)
{
	struct Case {
		const char *what;
		// Raising a flag turns 1 into 2, and raising any other byte makes the sum and the stored
		// checksum disagree.
		size_t byte; /* raised by one */
		const char *error;
		// Empty for the AF rows: a rejected AF block does not keep the old codes but overwrites
		// them with 0xffff.
		std::vector<Range> kept;
		/* is_afc, is_wbc, is_lsc in the items call that follows */
		int32_t afc, wbc, lsc;
	};
	// The PDAF rows expect all three items to be set, since no item reports PDAF.
	const std::vector<Case> cases = {
		{ "AWB checksum byte",
		  102,
		  ": AWB checksum failed!\n",
		  { ranges::kWbCalib },
		  1,
		  0,
		  1 },
		{ "unused AWB byte", 97, ": AWB checksum failed!\n", { ranges::kWbCalib }, 1, 0, 1 },
		{ "AWB flag 2", 86, ": AWB flag empty or invalid!\n", { ranges::kWbCalib }, 1, 0, 1 },
		{ "unused AF byte", 72, ": AF checksum failed!\n", {}, 0, 1, 1 },
		{ "AF flag", 66, ": AF flag empty or invalid!\n", {}, 0, 1, 1 },
		{ "LSC point", 500, ": LSC checksum failed!\n", ranges::lsc_tables(), 1, 1, 0 },
		{ "LSC flag 2", 130, ": LSC flag empty or invalid!\n", ranges::lsc_tables(), 1, 1,
		  0 },
		{ "PDAF byte 3699", 3699, ": PDAF checksum failed!\n", ranges::pdaf(), 1, 1, 1 },
		{ "PDAF flag 2", 3698, ": PDAF flag empty or invalid!\n", ranges::pdaf(), 1, 1, 1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EepromLibrary &lib = load();
		OtpImage otp = rear_aux_image();
		// The block is deliberately not sealed again, so its checksum still belongs to the old
		// contents.
		otp[c.byte]++;
		Record rec;
		rec.set_otp(otp.bytes());
		const std::vector<uint8_t> before = rec.snapshot();
		lib.format(rec.ctrl());
		EXPECT_EQ(log_matching(c.error).size(), 1u);
		EXPECT_EQ(changes_inside(before, rec.snapshot(), c.kept), "");
		if (c.byte == 72 || c.byte == 66) {
			EXPECT_EQ(rec.u16(396), 0xffff);
			EXPECT_EQ(rec.u16(398), 0xffff);
			EXPECT_EQ(rec.u16(400), 0xffff);
			EXPECT_TRUE(log_matching("[morvek af otp]").empty());
			EXPECT_TRUE(log_matching("EXIT ").empty());
		}
		/* A fresh load: only the blocks that passed are reported. */
		lib.items(rec.ctrl());
		/* is_insensor, is_afc, is_wbc, is_lsc, is_dpc, is_ois, is_dual */
		EXPECT_EQ(calibration_items(rec),
			  (CalibrationItems{ 0, c.afc, c.wbc, c.lsc, 0, 0, 0 }));
	}
}

// The same kind of 16-bit word is read in two ways: 0xfffe as a coefficient is -2, while 0x8000 as
// a gain is 32768 and not negative.
TEST_P(RearAuxTest, PdafCoefficientsAreSignedAndGainsUnsigned)
{
	EepromLibrary &lib = load("4", "");
	OtpImage otp = rear_aux_image();
	otp[4596] = 0xff;
	otp[4597] = 0xfe;
	otp.be16(3706, 0x8000);
	// Needed after editing the bytes; with the old checksum the whole block would be refused and
	// nothing decoded.
	otp.reseal(3699, 4691, 4692);
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	EXPECT_EQ(rec.i16(75818), -2);
	EXPECT_EQ(rec.u16(73918), 32768);

	const std::string pd = "3 <SENSOR><  LOW> " + fn("_eeprom_format_pdafgain") + ": #: ";
	const std::vector<std::string> summary = log_summary();
	for (const std::string &line : {
		     pd + "PDAF PD_conversion_coeff[0] = 0xfffffffe,[-2]\n",
		     pd + "VersionNum 4, OffsetX 42405, OffsetY 42405, RatioX 42405, RatioY 42405,"
			  "MapWidth 17, MapHeight 13, BEST PD_conversion_coeff -2\n",
	     })
		EXPECT_EQ(std::count(summary.begin(), summary.end(), line), 1) << line;
	// The map's values are on the line after this heading, so the heading is located first and the
	// next line compared by its beginning.
	const auto left = std::find(summary.begin(), summary.end(),
				    pd + "-----------Left_GainMap----------------\n");
	ASSERT_NE(left, summary.end());
	EXPECT_EQ((left + 1)->rfind(pd + "32768, 601, 602, ", 0), 0u) << *(left + 1);
}

// Formatting needs a record, a buffer and a size other than zero; lacking one of them, it logs a
// single line and writes nothing.
TEST_P(RearAuxTest, RejectsMissingRecordAndBuffer)
{
	EepromLibrary &lib = load();
	lib.format(nullptr);
	EXPECT_EQ(log_summary(),
		  (std::vector<std::string>{ "6 <SENSOR><ERROR> " +
					     fn("_eeprom_format_calibration_data") +
					     ": #: failed NULL pointer detected ctrl\n" }));

	/* The items entry answers a missing record the same way instead of crashing. */
	log_clear();
	lib.items(nullptr);
	EXPECT_EQ(log_summary(),
		  (std::vector<std::string>{ "6 <SENSOR><ERROR> " +
					     fn("_eeprom_get_calibration_items") +
					     ": #: failed NULL pointer detected ctrl\n" }));

	const OtpImage otp = rear_aux_image();
	for (bool null_data : { true, false }) {
		log_clear();
		Record rec;
		// One round has a size but no buffer, the other a buffer of size 0, so each condition is
		// tested alone.
		rec.set_otp(null_data ? nullptr : otp.data(), null_data ? otp.size() : 0);
		const std::vector<uint8_t> before = rec.snapshot();
		lib.format(rec.ctrl());
		// With no range allowed, not even the AF codes may change to 0xffff: the call returns
		// before any block is handled.
		EXPECT_EQ(changes_outside(before, rec.snapshot(), {}), "");
		const std::vector<LogLine> lines = log_lines();
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_EQ(lines[0].priority, 6);
		EXPECT_NE(lines[0].text.find(null_data ? "Buff pointer (nil) buffer size 7158\n"
						       : "buffer size 0\n"),
			  std::string::npos)
			<< lines[0].text;
	}
	const module_identity_t *info = lib.module_info();
	EXPECT_EQ(info->module_id | info->year | info->month | info->day, 0);
}

// Each block is measured against the buffer on its own, and the size it needs is the offset of its
// checksum byte plus one.
TEST_P(RearAuxTest, ShortBufferSkipsTheBlocksThatDoNotFit)
{
	EepromLibrary &lib = load();
	const OtpImage full = rear_aux_image();
	/* Up to the AWB checksum byte: identity, AF and AWB fit, LSC and PDAF do not. */
	std::vector<uint8_t> otp(full.bytes().begin(), full.bytes().begin() + 103);
	Record rec;
	rec.set_otp(otp);
	const std::vector<uint8_t> before = rec.snapshot();
	lib.format(rec.ctrl());

	EXPECT_EQ(lib.module_info()->module_id, 0x2b);
	EXPECT_EQ(rec.i16(396), 694);
	EXPECT_EQ(rec.f32(392), 0.5f);
	EXPECT_EQ(changes_outside(before, rec.snapshot(), { ranges::kWbCalib, ranges::kAfCalib }),
		  "");
	EXPECT_EQ(
		log_matching("LSC block outside buffer: buffer size 103, block needs 1904\n").size(),
		1u);
	EXPECT_EQ(log_matching("PDAF block outside buffer: buffer size 103, block needs 4693\n")
			  .size(),
		  1u);

	/* One byte short of the PDAF checksum byte. */
	log_clear();
	std::vector<uint8_t> almost(full.bytes().begin(), full.bytes().begin() + 4692);
	rec.set_otp(almost);
	// The record is used again and already holds earlier results, so the comparison needs a fresh
	// starting point.
	const std::vector<uint8_t> before_pdaf = rec.snapshot();
	lib.format(rec.ctrl());
	EXPECT_EQ(log_matching("PDAF block outside buffer: buffer size 4692, block needs 4693\n")
			  .size(),
		  1u);
	EXPECT_EQ(changes_inside(before_pdaf, rec.snapshot(), ranges::pdaf()), "");

	/* Identity fits, the AF block does not: its codes stay 0xffff. */
	log_clear();
	// The AF checksum is byte 82, just past the end of this buffer.
	std::vector<uint8_t> short_af(full.bytes().begin(), full.bytes().begin() + 82);
	rec.set_otp(short_af);
	lib.format(rec.ctrl());
	EXPECT_EQ(log_matching("AF block outside buffer: buffer size 82, block needs 83\n").size(),
		  1u);
	// The valid 694 from the earlier calls is replaced, so codes of a previous buffer cannot pass
	// for those of this one.
	EXPECT_EQ(rec.u16(396), 0xffff);

	log_clear();
	const uint8_t one_byte[] = { 0 };
	rec.set_otp(one_byte, 1);
	lib.format(rec.ctrl());
	EXPECT_EQ(log_matching(fn("_read_info") + ": ").size(), 1u);
	EXPECT_EQ(log_matching("module identity outside buffer: buffer size 1, needs 5\n").size(),
		  1u);
	EXPECT_EQ(lib.module_info()->module_id, 0x2b); /* kept from the earlier call */
}

// Runs each test of this fixture, including those in other source files linked into the same
// program, once per module name. GetParam returns that name, which is also the prefix of the
// library's functions in the log.
INSTANTIATE_TEST_SUITE_P(RearAux, RearAuxTest, ::testing::ValuesIn(kRearAuxModules),
			 module_param_name);
