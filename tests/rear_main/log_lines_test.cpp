// SPDX-License-Identifier: Apache-2.0
#include <algorithm>

#include "tests/rear_main/fixture.h"
#include "tests/kit/rear_transcript.h"
#include "tests/kit/whole_transcripts.h"
#include "tests/kit/scratch_dir.h"

using namespace camtest;

// Formats images at different log levels and compares the text that the library writes. Level 2
// leaves the error lines, 3 adds HIGH and 4 adds LOW, while the DBG lines are checked with the
// second argument of load set to 5. The quiet levels are compared as complete lists, the noisy
// ones by counts and sample lines, and the last test hands complete transcripts to a shared
// helper. A VendorDataDir comes first in most tests, so that the arcsoft export lands in a scratch
// directory.
TEST_P(RearMainTest, LevelTwoWritesOnlyErrorLines)
{
	VendorDataDir dir;
	EepromLibrary &lib = load("2", "");
	const OtpImage otp = rear_main_image();
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	lib.items(rec.ctrl());
	const std::string m = GetParam();
	// Comparing the whole list also fixes the order and proves that nothing else is logged. The
	// EXIT line of the AF step appears at error level even on success, and items adds no line at
	// this level.
	EXPECT_EQ(log_summary(),
		  (std::vector<std::string>{
			  "6 <SENSOR><ERROR> " + m + "_read_info: #: module_id = 0x7,2019-6-15\n",
			  "6 <SENSOR><ERROR> " + m + "_eeprom_format_afdata: #: EXIT " + m +
				  "_eeprom_format_afdata\n",
		  }));
	for (const LogLine &line : log_lines())
		EXPECT_EQ(line.tag, "mm-camera");
}

TEST_P(RearMainTest, LevelThreeAddsHighLines)
{
	VendorDataDir dir;
	EepromLibrary &lib = load("3", "");
	const OtpImage otp = rear_main_image();
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	const std::string m = GetParam();
	const std::string af = m + "_eeprom_format_afdata: #: ";
	const std::string dc = m + "_eeprom_format_dcdata: #: ";
	// The order follows the decoding: identity, AF, then dual AEC, with AWB and LSC silent at this
	// level. The doubled newline on the AEC lines is part of the expected text.
	EXPECT_EQ(log_summary(),
		  (std::vector<std::string>{
			  "6 <SENSOR><ERROR> " + m + "_read_info: #: module_id = 0x7,2019-6-15\n",
			  "3 <SENSOR>< HIGH> " + af +
				  "Macro DAC 600,Infinity DAC 300, Starting DAC 300\n",
			  "3 <SENSOR>< HIGH> " + af + "UP DAC 650,DOWN DAC 250, UP_DOWN DAC 400\n",
			  "6 <SENSOR><ERROR> " + af + "EXIT " + m + "_eeprom_format_afdata\n",
			  "3 <SENSOR>< HIGH> " + dc + "AEC brightness_ratio = 1024\n\n",
			  "3 <SENSOR>< HIGH> " + dc + "AEC ref_aux_gain = 512\n\n",
			  "3 <SENSOR>< HIGH> " + dc + "AEC ref_aux_linecount = 2500\n\n",
			  "3 <SENSOR>< HIGH> " + dc + "AEC ref_master_gain = 256\n\n",
			  "3 <SENSOR>< HIGH> " + dc + "AEC ref_master_linecount = 3000\n\n",
		  }));
}

TEST_P(RearMainTest, LevelFourAddsLowLines)
{
	VendorDataDir dir;
	EepromLibrary &lib = load("4", "");
	const OtpImage otp = rear_main_image();
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	lib.items(rec.ctrl());
	const std::vector<std::string> summary = log_summary();
	const std::string m = GetParam();

	EXPECT_EQ(count_prefix(summary, "3 <SENSOR><  DBG>"), 0u);
	// Two lines from AF and five from dual AEC.
	EXPECT_EQ(count_prefix(summary, "3 <SENSOR>< HIGH>"), 7u);
	// Four channels of 13 rows, each row printing 17 points. The grid is printed once, although it
	// fills four tables in the record.
	EXPECT_EQ(count_prefix(summary, "3 <SENSOR><  LOW> print_matrix: #: "), 52u);
	// One line for each exported byte.
	EXPECT_EQ(count_prefix(summary,
			       "3 <SENSOR><  LOW> " + m + "_eeprom_format_arcsoft: #: AS_Data["),
		  2048u);
	EXPECT_EQ(summary.front(),
		  "3 <SENSOR><  LOW> " + m +
			  "_eeprom_format_calibration_data: #: Total bytes in OTP buffer: 7158\n");
	// items runs after format, so its summary must close the log.
	EXPECT_EQ(summary.back(),
		  "3 <SENSOR><  LOW> " + m +
			  "_eeprom_get_calibration_items: #: is_wbc:1,is_afc:1,is_lsc:1,"
			  "is_dpc:0,is_insensor:0,is_ois:0, is_dual:1\n");

	// The log shows Gb/Gr as read, 2048 / 1024 = 2.0, although the record receives its reciprocal
	// 0.5. The other two are 614 / 1024 and 691 / 1024, rounded to six places.
	const std::string wb = "3 <SENSOR><  LOW> " + m + "_eeprom_format_wbdata: #: ";
	EXPECT_EQ(std::count(summary.begin(), summary.end(),
			     wb + "OTP:AWB:D65 awb_r_over_gr: 0.599609,awb_b_over_gr: 0.674805,"
				  "awb_gb_over_gr: 2.000000\n"),
		  1);
	const std::string lsc = "3 <SENSOR><  LOW> " + m + "_eeprom_format_lensshading: #: ";
	// The line after the header is row 0 of the Gb grid, whose points start at 3000. The missing
	// space before 3011 belongs to the expected text.
	const auto header = std::find(summary.begin(), summary.end(), lsc + "LSC MESH GB MATRIX\n");
	ASSERT_NE(header, summary.end());
	EXPECT_EQ(
		*(header + 1),
		"3 <SENSOR><  LOW> print_matrix: #: 3000.000000f, 3001.000000f, 3002.000000f, "
		"3003.000000f, 3004.000000f, 3005.000000f, 3006.000000f, 3007.000000f, 3008.000000f, "
		"3009.000000f, 3010.000000f,3011.000000f, 3012.000000f, 3013.000000f, 3014.000000f, "
		"3015.000000f, 3016.000000f\n");

	const std::string as = "3 <SENSOR><  LOW> " + m + "_eeprom_format_arcsoft: #: ";
	EXPECT_EQ(std::count(summary.begin(), summary.end(),
			     as + "-----------AS Data----------------\n"),
		  1);
	// Exported byte i holds i modulo 256, so byte 300 is 44.
	EXPECT_EQ(std::count(summary.begin(), summary.end(), as + "AS_Data[300] =  44 \n\n"), 1);

	const std::string pd = "3 <SENSOR><  LOW> " + m + "_eeprom_format_pdafgain: #: ";
	const auto right = std::find(summary.begin(), summary.end(),
				     pd + "-----------Right_GainMap----------------\n");
	ASSERT_NE(right, summary.end());
	// Thirteen rows follow the header. The last one starts at gain 12 * 17 = 204, so it runs from
	// 700 + 204 = 904 to 920.
	EXPECT_EQ(*(right + 13), pd + "904, 905, 906, 907, 908, 909, 910, 911, 912, 913, 914, 915,"
				      "916, 917, 918, 919, 920\n");
	// 42405 is 0xa5a5, the fill of a new Record: format leaves the offset and ratio fields alone,
	// and the log prints what they held. The last value is coefficient 0, 10 * 0 - 100 = -100.
	EXPECT_EQ(
		std::count(
			summary.begin(), summary.end(),
			pd + "VersionNum 3, OffsetX 42405, OffsetY 42405, RatioX 42405, RatioY 42405,"
			     "MapWidth 17, MapHeight 13, BEST PD_conversion_coeff -100\n"),
		1);
}

TEST_P(RearMainTest, LevelFiveAddsTraceLines)
{
	VendorDataDir dir;
	// With the first level at 0, the second argument alone turns the trace lines on.
	EepromLibrary &lib = load("0", "5");
	const OtpImage otp = rear_main_image();
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	const std::vector<std::string> summary = log_summary();
	const std::string m = GetParam();
	const std::string dbg = "3 <SENSOR><  DBG> ";
	// The flag address 0x1362 is 4962 in decimal. The checksum line is the one for AF: the terms
	// are the nonzero bytes from 67 to 81, high byte before low for each DAC code (300 is 0x01 +
	// 0x2c), and they add up to 670.
	for (const std::string &line : {
		     dbg + m + "_eeprom_format_wbdata: #: Enter.\n",
		     dbg + m + "_eeprom_format_wbdata: #: Exit.\n",
		     dbg + m + "_eeprom_format_lensshading: #: Enter.\n",
		     dbg + m + "_eeprom_format_lensshading: #: Exit\n",
		     dbg + m + "_eeprom_format_afdata: #: Enter.\n",
		     dbg + m + "_eeprom_format_pdafgain: #: Enter\n",
		     dbg + m + "_eeprom_format_pdafgain: #: Exit\n",
		     dbg + m + "_eeprom_format_dcdata: #: Enter\n",
		     dbg + m + "_eeprom_format_dcdata: #: Exit\n",
		     dbg + m + "_eeprom_format_arcsoft: #: Enter\n",
		     dbg + m + "_eeprom_format_arcsoft: #: arcsoft flag[0x1362] = 0x1\n",
		     dbg + m + "_eeprom_format_arcsoft: #: Exit\n",
		     dbg + m + "_checksum: #: Checksum good, pos:82, sum:" +
			     std::to_string(0x01 + 0x2c + 0x02 + 0x58 + 0 + 250 + 2 + 138 + 1 +
					    144) +
			     " buf: " + std::to_string(otp.data()[82]) + "\n",
	     })
		EXPECT_EQ(std::count(summary.begin(), summary.end(), line), 1) << line;
	/* Six checked blocks: an Enter and an Exit each. */
	EXPECT_EQ(std::count(summary.begin(), summary.end(), dbg + m + "_checksum: #: Enter\n"), 6);
	EXPECT_EQ(std::count(summary.begin(), summary.end(), dbg + m + "_checksum: #: Exit\n"), 6);
}

TEST_P(RearMainTest, WholeTranscriptAtLevelsZeroThreeFourAndFive)
{
	// After the valid image, each of the six blocks gets one row with a bad flag and one with a
	// bad checksum. A row holds a name, the offset of the byte and the flag value to use; the
	// checksum rows give -1 instead.
	const BlockBreakage cases[] = {
		{ "valid image", 0, 0 },       { "AF flag 0", 66, 0 },
		{ "AF checksum", 82, -1 },     { "AWB flag 2", 86, 2 },
		{ "AWB checksum", 102, -1 },   { "LSC flag 0", 130, 0 },
		{ "LSC checksum", 1903, -1 },  { "AEC flag 2", 3682, 2 },
		{ "AEC checksum", 3695, -1 },  { "PDAF flag 0", 3698, 0 },
		{ "PDAF checksum", 4692, -1 }, { "AS flag 0xff", 4962, 0xff },
		{ "AS checksum", 7012, -1 },
	};
	// Passing load as a callback lets the helper load the library at each level it compares.
	expect_whole_transcripts(
		[&](const std::string &level) -> EepromLibrary & { return load(level, ""); },
		GetParam(), true, rear_main_image(), cases);
}
