// SPDX-License-Identifier: Apache-2.0
#include "tests/rear_aux/fixture.h"
#include "tests/kit/rear_transcript.h"
#include "tests/kit/whole_transcripts.h"

using namespace camtest;

namespace {

// Formats an image from rear_aux_image and checks which log lines come out at a given log level.
// The level tests load the library, put the image in a Record, call format and in some cases
// items, then compare log_summary, where the source line number reads as #. Level 2 leaves the
// ERROR lines of the AF step, level 3 adds a HIGH line, level 4 the LOW lines and level 5 the DBG
// lines. The last test passes a table of broken blocks to a shared helper. The function here finds
// a text anywhere in a line, for checks that a step left no trace.
size_t count_containing(const std::vector<std::string> &summary, const std::string &needle)
{
	return size_t(std::count_if(summary.begin(), summary.end(), [&](const std::string &line) {
		return line.find(needle) != std::string::npos;
	}));
}

} // namespace

TEST_P(RearAuxTest, LevelTwoWritesOnlyTheAfErrorLines)
{
	EepromLibrary &lib = load("2", "");
	const OtpImage otp = rear_aux_image();
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	lib.items(rec.ctrl());
	const std::string af = "6 <SENSOR><ERROR> " + fn("_eeprom_format_afdata") + ": #: ";
	// The list is compared whole and in order, so an extra line fails just as a missing one does;
	// items must add nothing at this level. The ranges follow from the codes beside them: 600 -
	// 200 = 400 and 694 - 95 = 599.
	EXPECT_EQ(
		log_summary(),
		(std::vector<std::string>{
			af + "UP DAC 650,DOWN DAC 250, UP_DOWN DAC 400\n",
			af + "[morvek af otp] AF OTP(horizontal) DAC: macro 600 infinity 200 dac range 400\n",
			af + "[morvek af otp] AF new DAC with margin and lens sag: macro 694 infinity 95 dac range 599\n",
			af + "EXIT " + fn("_eeprom_format_afdata") + "\n",
		}));
	for (const LogLine &line : log_lines())
		EXPECT_EQ(line.tag, "mm-camera");
}

TEST_P(RearAuxTest, LevelThreeAddsTheMeasuredCodes)
{
	EepromLibrary &lib = load("3", "");
	OtpImage otp = rear_aux_image();
	/* Codes at and above 0x8000 are printed sign-extended. */
	otp.be16(78, 0x8001);
	// The checksum at byte 82 covers the code just changed: its two bytes now add 0x80 + 0x01 =
	// 129, where 650 gave 2 + 138 = 140. Without a new seal the block would no longer match its
	// checksum.
	otp.reseal(67, 81, 82);
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	const std::vector<std::string> summary = log_summary();
	const std::string af = fn("_eeprom_format_afdata") + ": #: ";
	// One HIGH line plus the four ERROR lines of level 2. This is an ASSERT because the checks
	// below index into the list.
	ASSERT_EQ(summary.size(), 5u);
	EXPECT_EQ(summary[0],
		  "3 <SENSOR>< HIGH> " + af + "Macro DAC 600,Infinity DAC 200, Starting DAC 200\n");
	EXPECT_EQ(summary[1],
		  "6 <SENSOR><ERROR> " + af + "UP DAC -32767,DOWN DAC 250, UP_DOWN DAC 400\n");
}

TEST_P(RearAuxTest, LevelFourAddsLowLines)
{
	EepromLibrary &lib = load("4", "");
	const OtpImage otp = rear_aux_image();
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	lib.items(rec.ctrl());
	const std::vector<std::string> summary = log_summary();
	const std::string low = "3 <SENSOR><  LOW> ";

	EXPECT_EQ(count_prefix(summary, "3 <SENSOR><  DBG>"), 0u);
	EXPECT_EQ(count_prefix(summary, "3 <SENSOR>< HIGH>"), 1u);
	EXPECT_EQ(count_prefix(summary, "6 <SENSOR><ERROR>"), 4u);
	EXPECT_EQ(count_prefix(summary, low + "print_matrix: #: "), 52u);
	// The first and last lines depend on the call order: format opens with the buffer size, and
	// items, called after it, writes the closing line.
	EXPECT_EQ(summary.front(), low + fn("_eeprom_format_calibration_data") +
					   ": #: Total bytes in OTP buffer: 7158\n");
	EXPECT_EQ(summary[1], low + fn("_read_info") + ": #: module_id = 0x2b,2021-3-9\n");
	EXPECT_EQ(summary.back(), low + fn("_eeprom_get_calibration_items") +
					  ": #: is_wbc:1,is_afc:1,is_lsc:1,is_dpc:0,is_insensor:0,"
					  "is_ois:0, is_dual:0\n");

	EXPECT_EQ(std::count(summary.begin(), summary.end(),
			     low + fn("_eeprom_format_wbdata") +
				     ": #: AWB:D65 awb_r_over_gr: 0.599609,awb_b_over_gr: 0.674805,"
				     "awb_gb_over_gr: 2.000000\n"),
		  1);
	EXPECT_EQ(count_containing(summary, "OTP:AWB"), 0u);
	EXPECT_EQ(count_containing(summary, "_eeprom_format_dcdata"), 0u);
	EXPECT_EQ(count_containing(summary, "_eeprom_format_arcsoft"), 0u);
	EXPECT_EQ(count_containing(summary, "crosstalk"), 0u);

	const std::string pd = low + fn("_eeprom_format_pdafgain") + ": #: ";
	const auto right = std::find(summary.begin(), summary.end(),
				     pd + "-----------Right_GainMap----------------\n");
	ASSERT_NE(right, summary.end());
	// Thirteenth line below the heading, a row of 17 values from 1104 to 1120. The rows must
	// follow the heading with nothing logged in between, or this fixed distance lands on another
	// row.
	EXPECT_EQ(*(right + 13), pd + "1104, 1105, 1106, 1107, 1108, 1109, 1110, 1111, 1112, 1113, "
				      "1114, 1115,1116, 1117, 1118, 1119, 1120\n");
}

TEST_P(RearAuxTest, LevelFiveAddsTraceLines)
{
	// The level comes in through the second argument while the first stays at 0, and the DBG lines
	// must still appear.
	EepromLibrary &lib = load("0", "5");
	const OtpImage otp = rear_aux_image();
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	const std::vector<std::string> summary = log_summary();
	const std::string dbg = "3 <SENSOR><  DBG> ";
	// High and low bytes of the codes 200, 600, 250, 650 and 400, added one by one: 825 in total.
	// The logged sum must equal this, so the remaining bytes in the summed range have to be zero.
	const unsigned af_sum = 0x00 + 0xc8 + 0x02 + 0x58 + 0 + 250 + 2 + 138 + 1 + 144;
	for (const std::string &line : {
		     dbg + fn("_eeprom_format_wbdata") + ": #: Enter.\n",
		     dbg + fn("_eeprom_format_wbdata") + ": #: Exit.\n",
		     dbg + fn("_eeprom_format_lensshading") + ": #: Enter.\n",
		     dbg + fn("_eeprom_format_lensshading") + ": #: Exit\n",
		     dbg + fn("_eeprom_format_afdata") + ": #: Enter.\n",
		     dbg + fn("_eeprom_format_pdafgain") + ": #: Enter\n",
		     dbg + fn("_eeprom_format_pdafgain") + ": #: Exit\n",
		     dbg + fn("_checksum") +
			     ": #: Checksum good, pos:82, sum:" + std::to_string(af_sum) +
			     " buf: " + std::to_string(otp.data()[82]) + "\n",
	     })
		EXPECT_EQ(std::count(summary.begin(), summary.end(), line), 1) << line;
	/* AWB, LSC, AF and PDAF: an Enter and an Exit each. */
	EXPECT_EQ(std::count(summary.begin(), summary.end(),
			     dbg + fn("_checksum") + ": #: Enter\n"),
		  4);
	EXPECT_EQ(std::count(summary.begin(), summary.end(), dbg + fn("_checksum") + ": #: Exit\n"),
		  4);
	/* The AF step ends with its ERROR line, not a DBG Exit. */
	EXPECT_EQ(count_prefix(summary, dbg + fn("_eeprom_format_afdata") + ": #: Exit"), 0u);
}

TEST_P(RearAuxTest, WholeTranscriptAtLevelsZeroThreeFourAndFive)
{
	// After the valid image, the rows break five blocks twice, once at the flag byte and once at
	// the checksum byte. Checksum rows carry -1 instead of a byte value.
	const BlockBreakage cases[] = {
		{ "valid image", 0, 0 },
		{ "AF flag 0", 66, 0 },
		{ "AF checksum", 82, -1 },
		{ "AWB flag 2", 86, 2 },
		{ "AWB checksum", 102, -1 },
		{ "LSC flag 0", 130, 0 },
		{ "LSC checksum", 1903, -1 },
		{ "PDAF flag 0", 3698, 0 },
		{ "PDAF checksum", 4692, -1 },
		{ "crosstalk flag 0xff", 4962, 0xff },
		{ "crosstalk checksum", 5523, -1 },
	};
	expect_whole_transcripts(
		[&](const std::string &level) -> EepromLibrary & { return load(level, ""); },
		GetParam(), false, rear_aux_image(), cases);
}
