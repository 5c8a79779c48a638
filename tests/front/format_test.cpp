// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <cmath>

#include "platform/vendor_data_dir.h"
#include "tests/front/fixture.h"

using namespace camtest;

namespace {

// The record repeats each ratio 16 times: r from 264 to 324 and b from 328 to 388, followed by one
// gain at 392. That gain is Gr over Gb, the reciprocal of the Gb/Gr ratio stored in the image. The
// comparison is exact, which works because the stored values are 16-bit integers divided by 1024
// and fit a float without rounding.
void expect_white_balance(const Record &rec, float r, float b, float gr_over_gb)
{
	for (size_t i = 0; i < 16; i++) {
		EXPECT_EQ(rec.f32(264 + 4 * i), r) << i;
		EXPECT_EQ(rec.f32(328 + 4 * i), b) << i;
	}
	EXPECT_EQ(rec.f32(392), gr_over_gb);
}

// Expects the same grid in all four tables. A mismatch ends this helper through ASSERT, but the
// calling test goes on with its next statement.
void expect_lsc_tables(const Record &rec)
{
	for (size_t k = 0; k < 4; k++) {
		// Tables are 3540 bytes apart, so the last one starts at 412 + 3 * 3540 = 11032.
		const size_t table = 412 + 3540 * k;
		// The mesh has 13 rows of 17 points, 221 in all.
		EXPECT_EQ(rec.u16(table), 221) << k;
		/* r_gain at +4, gr_gain at +888, gb_gain at +1772, b_gain at +2656 */
		const size_t channels[] = { 4, 888, 1772, 2656 };
		// Each channel is 221 floats, 884 bytes: 4 + 884 = 888, and so on up to 2656 + 884 = 3540,
		// exactly where the next table begins.
		for (unsigned channel = 0; channel < 4; channel++)
			for (unsigned i = 0; i < 221; i++)
				ASSERT_EQ(rec.f32(table + channels[channel] + 4 * i),
					  float(front_lsc_value(channel, i)))
					<< k << " " << channel << " " << i;
	}
}

} // namespace

TEST_P(FrontTest, DecodesAValidImageAndTouchesNothingElse)
{
	EepromLibrary &lib = load();
	const OtpImage otp = front_image();
	Record rec;
	rec.set_otp(otp.bytes());
	const std::vector<uint8_t> before = rec.snapshot();
	lib.format(rec.ctrl());

	// The image stores 0x0200, 0x0400 and 0x0800. Divided by 1024 they are 0.5, 1.0 and 2.0, and
	// the last is stored as its reciprocal, 0.5.
	expect_white_balance(rec, 0.5f, 1.0f, 0.5f);
	expect_lsc_tables(rec);
	// Checked before items runs, so that a stray write by format can't be mistaken for one by
	// items.
	EXPECT_EQ(changes_outside(before, rec.snapshot(), front_format_outputs()), "");
	/* The two bytes after each mesh_size are the host's. */
	for (size_t k = 0; k < 4; k++)
		EXPECT_EQ(rec.u16(414 + 3540 * k), 0xa5a5) << k;

	// Needed before items, which exports the crosstalk file; format has no use for the folder.
	VendorDataDir dir;
	const std::vector<uint8_t> before_items = rec.snapshot();
	lib.items(rec.ctrl());
	/* is_dual stays the host's (the record's fill) */
	/* is_insensor, is_afc, is_wbc, is_lsc, is_dpc, is_ois, is_dual */
	EXPECT_EQ(calibration_items(rec),
		  (CalibrationItems{ 0, 0, 1, 1, 0, 0, int32_t(0xa5a5a5a5u) }));
	EXPECT_EQ(changes_outside(before_items, rec.snapshot(), { kFrontItems }), "");
}

TEST_P(FrontTest, FormatWritesExactlyTheseLines)
{
	EepromLibrary &lib = load();
	const OtpImage otp = front_image();
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());

	const std::string entry = plain("_eeprom_format_calibration_data");
	const std::string info = plain("_eeprom_get_module_info");
	const std::string wb = plain("_eeprom_format_wbdata");
	const std::string lsc = plain("_eeprom_format_lensshading");
	std::vector<std::string> expected = {
		entry + "Enter\n",
		entry + "Total bytes in OTP buffer: 6390\n",
		info + "Enter!\n",
		info + "module_flag=1\n",
	};
	// The last argument is the checksum position in hex, as the good line prints it: 36 is 24
	// here, 82 is 52 and 1883 is 75b further down.
	append(expected, checksum_lines(otp, 1, 35, 36, "24"));
	append(expected, {
				 info + "Module ID : 0x2a,2020-11-3\n",
				 info + "Exit!\n",
				 wb + "Enter!\n",
			 });
	append(expected, checksum_lines(otp, 67, 81, 82, "52"));
	append(expected, {
				 wb + "AWB : r/gr = 0.500000\n",
				 wb + "AWB : b/gr = 1.000000\n",
				 wb + "AWB : gb/gr = 2.000000\n",
				 wb + "Exit!\n",
				 lsc + "Enter!\n",
			 });
	append(expected, checksum_lines(otp, 111, 1882, 1883, "75b"));
	// Four headings and 4 * 13 grid rows, 56 lines, all between the checksum lines and "Exit!".
	append(expected, lsc_dump_lines(front_lsc_value));
	expected.push_back(lsc + "Exit!\n");
	EXPECT_EQ(log_summary(), expected);

	// The summary carries only the text and its leading priority, so the tag is checked on the raw
	// lines.
	for (const LogLine &line : log_lines()) {
		EXPECT_EQ(line.priority, 6) << line.text;
		EXPECT_EQ(line.tag, "mm-camera");
	}
}

TEST_P(FrontTest, DebugPropertiesChangeNoLine)
{
	const OtpImage otp = front_image();
	// Holds one whole transcript per setting. The later two are compared with the first, so this
	// test needs no list of expected lines.
	std::vector<std::vector<std::string>> runs;
	for (const char *global : { "", "0", "6" }) {
		EepromLibrary &lib = load(global, global);
		VendorDataDir dir;
		Record rec;
		rec.set_otp(otp.bytes());
		lib.format(rec.ctrl());
		lib.items(rec.ctrl());
		runs.push_back(log_summary());
	}
	EXPECT_EQ(runs[0], runs[1]);
	EXPECT_EQ(runs[0], runs[2]);
}

TEST_P(FrontTest, WhiteBalanceValues)
{
	struct Case {
		uint16_t r_gr, b_gr, gb_gr;
		float r, b, gr_over_gb;
		const char *r_line, *b_line, *gb_line;
	};
	// Each raw value is divided by 1024: 0xffff gives 65535 / 1024 = 63.9990234375, and 0x0266 is
	// 614, giving 0.599609375, logged as 0.599609. The log shows Gb/Gr as stored while the record
	// holds its reciprocal, so 0x0200 is logged as 0.500000 and stored as 2.0.
	const Case cases[] = {
		{ 0x0400, 0x0400, 0x0400, 1.0f, 1.0f, 1.0f, "1.000000", "1.000000", "1.000000" },
		{ 0x0200, 0xffff, 0x0800, 0.5f, 63.9990234375f, 0.5f, "0.500000", "63.999023",
		  "2.000000" },
		{ 0xffff, 0x0001, 0xffff, 63.9990234375f, 0.0009765625f, 1.0f / 63.9990234375f,
		  "63.999023", "0.000977", "63.999023" },
		{ 0x0266, 0x02b3, 0x0200, 614.0f / 1024, 691.0f / 1024, 2.0f, "0.599609",
		  "0.674805", "0.500000" },
		/* Gb/Gr 0 passes its checks; the reciprocal has no finite value. */
		{ 0x0400, 0x0400, 0x0000, 1.0f, 1.0f, INFINITY, "1.000000", "1.000000",
		  "0.000000" },
	};
	for (const Case &c : cases) {
		EepromLibrary &lib = load();
		OtpImage otp = front_image();
		otp.be16(70, c.r_gr);
		otp.be16(72, c.b_gr);
		otp.be16(74, c.gb_gr);
		// The new ratios change the sum; with a stale checksum byte the block would be refused and
		// nothing decoded.
		otp.reseal(67, 81, 82);
		Record rec;
		rec.set_otp(otp.bytes());
		lib.format(rec.ctrl());
		SCOPED_TRACE(std::to_string(c.r_gr) + " " + std::to_string(c.b_gr) + " " +
			     std::to_string(c.gb_gr));
		// Exact comparison also covers the last case, since infinity equals infinity.
		expect_white_balance(rec, c.r, c.b, c.gr_over_gb);
		const std::string wb = plain("_eeprom_format_wbdata");
		const std::vector<std::string> summary = log_summary();
		for (const std::string &line : { wb + "AWB : r/gr = " + c.r_line + "\n",
						 wb + "AWB : b/gr = " + c.b_line + "\n",
						 wb + "AWB : gb/gr = " + c.gb_line + "\n" })
			EXPECT_EQ(std::count(summary.begin(), summary.end(), line), 1) << line;
	}
}

TEST_P(FrontTest, ModuleInfoFailuresDoNotStopTheRest)
{
	struct Case {
		const char *what;
		size_t byte;
		uint8_t value;
		const char *module_flag;
		const char *error;
		bool checksum_ran;
	};
	// The flag cases stop before the checksum. The others show that the sum covers bytes which
	// never reach the log: byte 35 is not part of the printed id or date, but changing it still
	// fails the block.
	const Case cases[] = {
		{ "flag 0", 0, 0, "module_flag=0\n", "empty module info fail!\n", false },
		{ "flag 2", 0, 2, "module_flag=2\n", "empty module info fail!\n", false },
		{ "year changed", 2, 21, "module_flag=1\n", "invalid data of module info failed\n",
		  true },
		{ "undecoded byte 35", 35, 0x12, "module_flag=1\n",
		  "invalid data of module info failed\n", true },
		{ "checksum byte", 36, 0, "module_flag=1\n", "invalid data of module info failed\n",
		  true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		VendorDataDir dir;
		EepromLibrary &lib = load();
		OtpImage otp = front_image();
		otp[c.byte] = c.value;
		Record rec;
		rec.set_otp(otp.bytes());
		lib.format(rec.ctrl());

		const std::vector<std::string> summary = log_summary();
		const std::string info = plain("_eeprom_get_module_info");
		std::vector<std::string> expected = { info + "Enter!\n", info + c.module_flag };
		if (c.checksum_ran)
			append(expected, checksum_lines(otp, 1, 35, 36, "24"));
		expected.push_back(error("_eeprom_get_module_info") + c.error);
		// The white balance "Enter!" directly after the error proves that format goes on to the
		// next block.
		expected.push_back(plain("_eeprom_format_wbdata") + "Enter!\n");
		ASSERT_GE(summary.size(), 2 + expected.size());
		// Skips the two lines of the entry itself, "Enter" and the total size.
		EXPECT_EQ(std::vector<std::string>(summary.begin() + 2,
						   summary.begin() + 2 + long(expected.size())),
			  expected);
		// "Exit!" is logged only after a successful decode, so its absence marks the early return.
		EXPECT_EQ(std::count(summary.begin(), summary.end(), info + "Exit!\n"), 0);

		// Module information gates nothing: white balance and lens shading are decoded and
		// reported as valid all the same.
		expect_white_balance(rec, 0.5f, 1.0f, 0.5f);
		expect_lsc_tables(rec);
		lib.items(rec.ctrl());
		EXPECT_EQ(rec.i32(216), 1);
		EXPECT_EQ(rec.i32(220), 1);
	}
}

TEST_P(FrontTest, FailingChecksumWritesFiveLinesAndNoGoodLine)
{
	EepromLibrary &lib = load();
	OtpImage otp = front_image();
	// The sum of bytes 67 to 81 is 575 and 575 % 255 + 1 = 66, so the stored byte becomes 67 and
	// no longer matches.
	otp[82]++;
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());

	const std::vector<std::string> summary = log_summary();
	const std::string wb = plain("_eeprom_format_wbdata");
	const auto enter = std::find(summary.begin(), summary.end(), wb + "Enter!\n");
	ASSERT_NE(enter, summary.end());
	// Built from the altered image, so the "buf[82]" line shows the wrong stored byte, and the
	// good line is left out: five lines instead of six.
	const std::vector<std::string> failing = checksum_lines(otp, 67, 81, 82, "52");
	ASSERT_EQ(failing.size(), 5u);
	std::vector<std::string> expected = failing;
	expected.push_back(error("_eeprom_format_wbdata") + "AWB checksum failed!\n");
	expected.push_back(plain("_eeprom_format_lensshading") + "Enter!\n");
	// The extra 1 is the "Enter!" line that the iterator points at; the check keeps the range
	// below from running past the end.
	ASSERT_GE(summary.end() - enter, long(expected.size()) + 1);
	EXPECT_EQ(std::vector<std::string>(enter + 1, enter + 1 + long(expected.size())), expected);
	EXPECT_EQ(std::count(summary.begin(), summary.end(), wb + "Exit!\n"), 0);
	/* The sum and the expected byte as printed for this block. */
	const unsigned sum = 3 * 0x33 + 0x02 + 0x00 + 0x04 + 0x00 + 0x08 + 0x00 + 6 * 0x44;
	// The sum is written out from the image's own bytes, 153 + 14 + 408 = 575, so the helper that
	// builds the expected lines is itself checked against fixed numbers.
	EXPECT_EQ(failing[1], plain("_eeprom_checksum") + "sum=" + std::to_string(sum) + "\n");
	EXPECT_EQ(failing[2],
		  plain("_eeprom_checksum") + "ret=" + std::to_string(sum % 255 + 1) + "\n");
}

TEST_P(FrontTest, AwbFailuresKeepTheRecordAndLensShadingStillRuns)
{
	struct Case {
		const char *what;
		size_t byte;
		uint8_t value;
		const char *error;
	};
	// Any flag but 1 counts as empty. The checksum cases change a decoded byte and both ends of
	// the summed range, 67 and 81, and leave the stored checksum as it was.
	const Case cases[] = {
		{ "flag 0", 66, 0, "AWB flag empty or invalid!\n" },
		{ "flag 0xff", 66, 0xff, "AWB flag empty or invalid!\n" },
		{ "R/Gr high byte", 70, 0x03, "AWB checksum failed!\n" },
		{ "undecoded byte 67", 67, 0x34, "AWB checksum failed!\n" },
		{ "undecoded byte 81", 81, 0x45, "AWB checksum failed!\n" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EepromLibrary &lib = load();
		OtpImage otp = front_image();
		otp[c.byte] = c.value;
		Record rec;
		rec.set_otp(otp.bytes());
		const std::vector<uint8_t> before = rec.snapshot();
		lib.format(rec.ctrl());
		// Nothing in the white balance range may change, not even in part: the checks come before
		// the first write.
		EXPECT_EQ(changes_inside(before, rec.snapshot(), { ranges::kWbCalib }), "");
		expect_lsc_tables(rec);
		const std::vector<std::string> summary = log_summary();
		EXPECT_EQ(std::count(summary.begin(), summary.end(),
				     error("_eeprom_format_wbdata") + c.error),
			  1);

		VendorDataDir dir;
		lib.items(rec.ctrl());
		// Word 216 is is_wbc and 220 is is_lsc; a failed block clears its own item without
		// affecting the other.
		EXPECT_EQ(rec.i32(216), 0);
		EXPECT_EQ(rec.i32(220), 1);
	}
}

TEST_P(FrontTest, ValidityPersistsWithinALoadAndResetsOnReload)
{
	VendorDataDir dir;
	EepromLibrary &lib = load();
	const OtpImage good = front_image();
	Record rec;
	rec.set_otp(good.bytes());
	// This good image sets both validity flags inside the library; the rest of the test shows how
	// long they last.
	lib.format(rec.ctrl());

	OtpImage broken = front_image();
	broken.be16(70, 0x0100); /* R/Gr 0.25, checksum left stale */
	broken[110] = 0;	 /* LSC flag */
	// Sets the R value of every grid point to 1, so decoding this block despite its flag would
	// show up in the tables.
	for (size_t i = 0; i < 221; i++)
		broken.be16(115 + 8 * i, 1);
	Record second;
	second.set_otp(broken.bytes());
	rec.set_otp(broken.bytes());
	lib.format(rec.ctrl());
	expect_white_balance(rec, 0.5f, 1.0f, 0.5f); /* the first call's values */
	expect_lsc_tables(rec);
	lib.items(rec.ctrl());
	// Both blocks of the latest image failed, yet both items stay 1: a failed format leaves the
	// validity from an earlier success in place.
	EXPECT_EQ(rec.i32(216), 1);
	EXPECT_EQ(rec.i32(220), 1);

	// A fresh load starts with the validity cleared. The record second has never been given the
	// good image, so nothing can carry over through it either.
	EepromLibrary &fresh = load();
	fresh.format(second.ctrl());
	fresh.items(second.ctrl());
	EXPECT_EQ(second.i32(216), 0);
	EXPECT_EQ(second.i32(220), 0);
}

TEST_P(FrontTest, ItemsBeforeAnyFormatReportNothingAndKeepIsDual)
{
	VendorDataDir dir;
	EepromLibrary &lib = load();
	const OtpImage otp = front_image();
	// The last value is neither 0 nor 1, so normalising the word to a boolean would be noticed as
	// well as overwriting it.
	for (int32_t is_dual : { 0, 1, 0x5a5a5a5a }) {
		Record rec;
		rec.put_i32(232, is_dual);
		rec.set_otp(otp.bytes());
		log_clear();
		lib.items(rec.ctrl());
		// Six words, 208 to 228, are written as 0; is_dual follows at 232 and is checked
		// separately.
		for (size_t offset = 208; offset <= 228; offset += 4)
			EXPECT_EQ(rec.i32(offset), 0) << offset;
		EXPECT_EQ(rec.i32(232), is_dual);
		const std::vector<std::string> summary = log_summary();
		ASSERT_FALSE(summary.empty());
		EXPECT_EQ(summary[0], plain("_eeprom_get_calibration_items") +
					      "is_wbc:0,is_afc:0,is_lsc:0,is_dpc:0,is_insensor:0,  "
					      "is_ois:0\n");
		EXPECT_EQ(dir.read(kCrosstalkFile), crosstalk_of(otp));
	}
}

TEST_P(FrontTest, EmptyOrMissingBufferStopsAfterTheSizeLine)
{
	EepromLibrary &lib = load();
	const OtpImage otp = front_image();
	const std::string entry = plain("_eeprom_format_calibration_data");
	const std::string failed =
		error("_eeprom_format_calibration_data") + "failed: Buff pointer ";

	Record rec;
	// A valid pointer with size 0 here and a null pointer with a full size further down: either
	// one alone must stop format.
	rec.set_otp(otp.data(), 0);
	const std::vector<uint8_t> before = rec.snapshot();
	lib.format(rec.ctrl());
	// The empty list allows no change at all, not even in the ranges that a successful format
	// writes.
	EXPECT_EQ(changes_outside(before, rec.snapshot(), {}), "");
	char pointer[32];
	snprintf(pointer, sizeof(pointer), "%p", static_cast<const void *>(otp.data()));
	EXPECT_EQ(log_summary(), (std::vector<std::string>{
					 entry + "Enter\n",
					 entry + "Total bytes in OTP buffer: 0\n",
					 failed + pointer + " buffer size 0\n",
				 }));

	log_clear();
	rec.set_otp(nullptr, 6390);
	lib.format(rec.ctrl());
	// Still compared with the snapshot taken ahead of the first call, so neither refused call may
	// have left a trace.
	EXPECT_EQ(changes_outside(before, rec.snapshot(), {}), "");
	EXPECT_EQ(log_summary(), (std::vector<std::string>{
					 entry + "Enter\n",
					 entry + "Total bytes in OTP buffer: 6390\n",
					 failed + "(nil) buffer size 6390\n",
				 }));

	VendorDataDir dir;
	// Items now gets a good buffer and still reports 0. It does not judge the blocks itself but
	// repeats what format found, and both format calls were refused.
	rec.set_otp(otp.bytes());
	lib.items(rec.ctrl());
	EXPECT_EQ(rec.i32(216), 0);
	EXPECT_EQ(rec.i32(220), 0);
}

TEST_P(FrontTest, NullRecordIsRejectedByEveryEntry)
{
	EepromLibrary &lib = load();
	// The entries differ in what they log first: format and lens shading write their "Enter" line
	// before checking the record, while items writes the error alone.
	lib.format(nullptr);
	EXPECT_EQ(log_summary(), (std::vector<std::string>{
					 plain("_eeprom_format_calibration_data") + "Enter\n",
					 error("_eeprom_format_calibration_data") +
						 "failed NULL pointer detected ctrl\n",
				 }));

	VendorDataDir dir;
	log_clear();
	lib.items(nullptr);
	EXPECT_EQ(log_summary(), (std::vector<std::string>{
					 error("_eeprom_get_calibration_items") +
						 "failed NULL pointer detected ctrl\n",
				 }));
	// Items returns before the export, so the file is not even opened.
	EXPECT_EQ(vendor_data_open_count(), 0u);

	log_clear();
	call_lensshading(nullptr);
	EXPECT_EQ(log_summary(), (std::vector<std::string>{
					 plain("_eeprom_format_lensshading") + "Enter!\n",
					 error("_eeprom_format_lensshading") +
						 "failed NULL pointer detected ctrl\n",
				 }));
}

TEST_P(FrontTest, ShortBufferTreatsBlocksThatDoNotFitAsMissing)
{
	VendorDataDir dir;
	const OtpImage full = front_image();
	struct Case {
		size_t size;
		bool info, awb, lsc;
	};
	/* Module info needs bytes 0-36, AWB 66-82, LSC 110-1883. */
	const Case cases[] = {
		{ 1, false, false, false }, { 36, false, false, false },
		{ 37, true, false, false }, { 82, true, false, false },
		{ 83, true, true, false },  { 1883, true, true, false },
		{ 1884, true, true, true }, { 2447, true, true, true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.size);
		EepromLibrary &lib = load();
		/* Exactly size bytes, so ASan catches a read past the end. */
		std::vector<uint8_t> otp(full.bytes().begin(), full.bytes().begin() + long(c.size));
		Record rec;
		rec.set_otp(otp);
		const std::vector<uint8_t> before = rec.snapshot();
		lib.format(rec.ctrl());
		const std::vector<std::string> summary = log_summary();
		auto count = [&](const std::string &line) {
			return std::count(summary.begin(), summary.end(), line);
		};
		const std::string n = std::to_string(c.size);

		// One line on success, none otherwise; the complementary error line is counted next, so
		// each block must take exactly one of the two paths.
		EXPECT_EQ(count(plain("_eeprom_get_module_info") + "Module ID : 0x2a,2020-11-3\n"),
			  c.info ? 1 : 0);
		EXPECT_EQ(count(error("_eeprom_get_module_info") +
				"module info block outside buffer: buffer size " + n +
				", block needs 37\n"),
			  c.info ? 0 : 1);
		EXPECT_EQ(count(error("_eeprom_format_wbdata") +
				"AWB block outside buffer: buffer size " + n +
				", block needs 83\n"),
			  c.awb ? 0 : 1);
		// This message contains the buffer's address, which changes between runs, so the text
		// before and after it is matched in two parts.
		EXPECT_EQ(log_matching("LSC block outside buffer: buffer 0x").size(),
			  c.lsc ? 0u : 1u);
		if (!c.lsc) {
			EXPECT_EQ(log_matching(" size " + n + ", block needs 1884\n").size(), 1u);
		}
		// Collects the outputs of the blocks that fit; everything else in the record must keep its
		// bytes, including the outputs of the blocks that don't.
		std::vector<Range> written;
		if (c.awb)
			written.push_back(ranges::kWbCalib);
		if (c.lsc)
			for (const Range &r : ranges::lsc_tables())
				written.push_back(r);
		EXPECT_EQ(changes_outside(before, rec.snapshot(), written), "");
		if (c.awb)
			expect_white_balance(rec, 0.5f, 1.0f, 0.5f);
		if (c.lsc)
			expect_lsc_tables(rec);

		// No size here reaches the 2448 bytes crosstalk needs, so its export is refused each time;
		// the two items must be right regardless.
		lib.items(rec.ctrl());
		EXPECT_EQ(rec.i32(216), c.awb ? 1 : 0);
		EXPECT_EQ(rec.i32(220), c.lsc ? 1 : 0);
	}
}

// GoogleTest pairs tests with parameters when it starts up, so the FrontTest case below this line
// is included too. The crosstalk tests have no instantiation of their own and rely on this one
// being linked into the same program.
INSTANTIATE_TEST_SUITE_P(Front, FrontTest, ::testing::ValuesIn(kFrontModules), module_param_name);

// Builds the complete expected log of format followed by items from the broken image, then
// compares it line by line. Extra, missing or reordered lines that the narrower tests would miss
// fail here.
TEST_P(FrontTest, WholeTranscriptWithEachBlockBroken)
{
	struct Breakage {
		const char *what;
		size_t byte;
		int flag; /* the flag's new value, or -1 to raise the byte by one */
	};
	// Each case breaks a single block, through its flag or its stored checksum, so the other three
	// must log their normal lines.
	const Breakage cases[] = {
		{ "module info flag 0", 0, 0 },	 { "module info checksum", 36, -1 },
		{ "AWB flag 2", 66, 2 },	 { "AWB checksum", 82, -1 },
		{ "LSC flag 0xff", 110, 0xff },	 { "LSC checksum", 1883, -1 },
		{ "crosstalk flag 0", 1886, 0 }, { "crosstalk checksum", 2447, -1 },
	};
	const std::string entry = plain("_eeprom_format_calibration_data");
	const std::string info = plain("_eeprom_get_module_info");
	const std::string wb = plain("_eeprom_format_wbdata");
	const std::string lsc = plain("_eeprom_format_lensshading");
	const std::string xt = plain("_eeprom_get_crosstalk");
	for (const Breakage &b : cases) {
		SCOPED_TRACE(b.what);
		// The image has to be broken before anything is added to want, because the helpers below
		// read it by reference.
		OtpImage otp = front_image();
		if (b.flag >= 0)
			otp[b.byte] = uint8_t(b.flag);
		else
			otp[b.byte]++;
		// The acceptance rule: flag equal to 1 and sum % 255 + 1 equal to the stored byte. A sum
		// of 575 asks for 66, a multiple of 255 for 1.
		const auto passes = [&](size_t flag, size_t first, size_t last, size_t pos) {
			unsigned long sum = 0;
			for (size_t k = first; k <= last; k++)
				sum += otp.data()[k];
			return otp.data()[flag] == 1 && sum % 255 + 1 == otp.data()[pos];
		};
		/* Flag line or checksum lines, then the block's own failure line; true if it passed. */
		std::vector<std::string> want;
		const auto block = [&](const std::string &step, size_t flag, size_t first,
				       size_t last, size_t pos, const char *pos_hex,
				       const std::string &flag_error,
				       const std::string &checksum_error) {
			// A bad flag gives only the error line; the checksum routine is not entered, so none
			// of its lines are expected.
			if (otp.data()[flag] != 1) {
				want.push_back(error(step) + flag_error);
				return false;
			}
			append(want, checksum_lines(otp, first, last, pos, pos_hex));
			if (!passes(flag, first, last, pos)) {
				want.push_back(error(step) + checksum_error);
				return false;
			}
			return true;
		};

		append(want, { entry + "Enter\n", entry + "Total bytes in OTP buffer: 6390\n",
			       info + "Enter!\n",
			       info + "module_flag=" + std::to_string(otp.data()[0]) + "\n" });
		// Module information logs its flag before judging it and has its own error text, so the
		// flag is handled here. The helper is reached only with flag 1, which is why its flag
		// error can be empty.
		if (otp.data()[0] != 1)
			want.push_back(error("_eeprom_get_module_info") +
				       "empty module info fail!\n");
		else if (block("_eeprom_get_module_info", 0, 1, 35, 36, "24", "",
			       "invalid data of module info failed\n"))
			append(want, { info + "Module ID : 0x2a,2020-11-3\n", info + "Exit!\n" });
		want.push_back(wb + "Enter!\n");
		if (block("_eeprom_format_wbdata", 66, 67, 81, 82, "52",
			  "AWB flag empty or invalid!\n", "AWB checksum failed!\n"))
			append(want,
			       { wb + "AWB : r/gr = 0.500000\n", wb + "AWB : b/gr = 1.000000\n",
				 wb + "AWB : gb/gr = 2.000000\n", wb + "Exit!\n" });
		want.push_back(lsc + "Enter!\n");
		if (block("_eeprom_format_lensshading", 110, 111, 1882, 1883, "75b",
			  "LSC flag empty or invalid!\n", "LSC checksum failed!\n")) {
			// The undamaged grid values are right in every case, since the breakages touch only
			// flag and checksum bytes.
			append(want, lsc_dump_lines(front_lsc_value));
			want.push_back(lsc + "Exit!\n");
		}
		// Items reports white balance and lens shading only, so breaking module information or
		// crosstalk leaves both at 1.
		const bool wbc = passes(66, 67, 81, 82), lsc_ok = passes(110, 111, 1882, 1883);
		want.push_back(plain("_eeprom_get_calibration_items") + "is_wbc:" +
			       (wbc ? "1" : "0") + ",is_afc:0,is_lsc:" + (lsc_ok ? "1" : "0") +
			       ",is_dpc:0,is_insensor:0,  is_ois:0\n");
		want.push_back(xt + "Enter!\n");
		// The crosstalk lines come last because items logs its summary first and then exports.
		if (block("_eeprom_get_crosstalk", 1886, 1887, 2446, 2447, "98f",
			  "crosstalk : empty or invalid data!\n", "crosstalk checksum failed!\n"))
			want.push_back(xt + "Exit!\n");

		VendorDataDir dir;
		EepromLibrary &lib = load();
		Record rec;
		rec.set_otp(otp.bytes());
		// Format must come first: in the opposite order items would report 0 for both blocks,
		// whatever the image holds.
		lib.format(rec.ctrl());
		lib.items(rec.ctrl());
		EXPECT_EQ(log_summary(), want);
	}
}
