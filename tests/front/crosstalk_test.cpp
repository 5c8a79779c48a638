// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <filesystem>

#include "platform/vendor_data_dir.h"
#include "tests/front/fixture.h"

using namespace camtest;

namespace {

const std::string kExportPath = "/data/vendor/camera/front_crosstalk_data.bin";

} // namespace

TEST_P(FrontTest, ItemsEntryExportsTheCrosstalkBlockBeforeAndAfterFormat)
{
	VendorDataDir dir;
	EepromLibrary &lib = load();
	const OtpImage otp = front_image();
	Record rec;
	rec.set_otp(otp.bytes());

	// No format call has run yet, so is_wbc and is_lsc are logged as 0, but the export still
	// happens: it depends on the crosstalk block alone, not on what format decoded.
	lib.items(rec.ctrl());
	const std::vector<uint8_t> expected = crosstalk_of(otp);
	// Bytes 1887 to 2446 inclusive: 2446 - 1887 + 1 = 560.
	ASSERT_EQ(expected.size(), 560u);
	EXPECT_EQ(expected.front(), crosstalk_byte(0));
	EXPECT_EQ(dir.read(kCrosstalkFile), expected);

	const std::string items = plain("_eeprom_get_calibration_items");
	const std::string xt = plain("_eeprom_get_crosstalk");
	std::vector<std::string> lines = {
		items + "is_wbc:0,is_afc:0,is_lsc:0,is_dpc:0,is_insensor:0,  is_ois:0\n",
		xt + "Enter!\n",
	};
	// "98f" is 2447 in hex (9 * 256 + 8 * 16 + 15), the form in which the good line prints the
	// position.
	append(lines, checksum_lines(otp, 1887, 2446, 2447, "98f"));
	lines.push_back(xt + "Exit!\n");
	EXPECT_EQ(log_summary(), lines);

	ASSERT_EQ(vendor_data_open_count(), 1u);
	EXPECT_EQ(vendor_data_open_at(0)->requested, kExportPath);
	EXPECT_STREQ(vendor_data_open_at(0)->mode, "wb");

	/* Longer junk first: the export truncates the file. */
	dir.write(kCrosstalkFile, std::vector<uint8_t>(1000, 0x77));
	lib.format(rec.ctrl());
	EXPECT_EQ(dir.read(kCrosstalkFile).size(), 1000u); /* the format entry exports nothing */
	// Drops the lines of the first items call and of format, so the summary below holds the second
	// items call alone and only lines[0] has to change.
	log_clear();
	lib.items(rec.ctrl());
	EXPECT_EQ(dir.read(kCrosstalkFile), expected);
	lines[0] = items + "is_wbc:1,is_afc:0,is_lsc:1,is_dpc:0,is_insensor:0,  is_ois:0\n";
	EXPECT_EQ(log_summary(), lines);

	/* A second module's block replaces the first. */
	OtpImage other = front_image();
	// The value wraps every 256 bytes: i = 255 gives 0 and i = 256 gives 255 again.
	for (unsigned i = 0; i < 560; i++)
		other[1887 + i] = static_cast<uint8_t>(255 - i);
	// Without a new checksum byte the block would be refused and the first module's file would
	// stay in place.
	other.reseal(1887, 2446, 2447);
	rec.set_otp(other.bytes());
	lib.items(rec.ctrl());
	EXPECT_EQ(dir.read(kCrosstalkFile), crosstalk_of(other));
}

TEST_P(FrontTest, InvalidCrosstalkBlockTouchesNoFile)
{
	struct Case {
		const char *what;
		size_t byte;
		uint8_t value;
		const char *error;
		bool checksum_ran;
	};
	// A flag other than 1 stops before the checksum runs. The data cases replace 3 (first byte)
	// and 76 (last byte) by 0x99, which proves both ends of the range are summed. A stored 0 can't
	// match, because sum % 255 + 1 lies between 1 and 255.
	const Case cases[] = {
		{ "flag 0", 1886, 0, "crosstalk : empty or invalid data!\n", false },
		{ "flag 2", 1886, 2, "crosstalk : empty or invalid data!\n", false },
		{ "first data byte", 1887, 0x99, "crosstalk checksum failed!\n", true },
		{ "last data byte", 2446, 0x99, "crosstalk checksum failed!\n", true },
		{ "checksum byte 0", 2447, 0, "crosstalk checksum failed!\n", true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// Without an earlier file the test shows that none is created; with one, that it is
		// neither truncated nor removed.
		for (bool existing : { false, true }) {
			VendorDataDir dir;
			const std::vector<uint8_t> earlier(560, 0x42);
			if (existing)
				dir.write(kCrosstalkFile, earlier);
			EepromLibrary &lib = load();
			OtpImage otp = front_image();
			otp[c.byte] = c.value;
			Record rec;
			rec.set_otp(otp.bytes());
			const std::vector<uint8_t> before = rec.snapshot();
			lib.items(rec.ctrl());

			EXPECT_EQ(vendor_data_open_count(), 0u);
			EXPECT_EQ(dir.exists(kCrosstalkFile), existing);
			if (existing) {
				EXPECT_EQ(dir.read(kCrosstalkFile), earlier);
			}
			// The six item words are still written when the block is refused; no other byte of the
			// record may change.
			EXPECT_EQ(changes_outside(before, rec.snapshot(), { kFrontItems }), "");

			const std::string xt = plain("_eeprom_get_crosstalk");
			std::vector<std::string> lines = { xt + "Enter!\n" };
			if (c.checksum_ran)
				append(lines, checksum_lines(otp, 1887, 2446, 2447, "98f"));
			// The error is the last line: a refused block returns without "Exit!", unlike the
			// failed open and the short write tested below.
			lines.push_back(error("_eeprom_get_crosstalk") + c.error);
			const std::vector<std::string> summary = log_summary();
			// The extra line is the is_wbc summary that items logs first. The comparison below
			// skips it, and this assertion keeps begin() + 1 within the vector.
			ASSERT_EQ(summary.size(), lines.size() + 1);
			EXPECT_EQ(std::vector<std::string>(summary.begin() + 1, summary.end()),
				  lines);
		}
	}
}

TEST_P(FrontTest, OpenFailureIsReportedAndFollowedByExit)
{
	const OtpImage otp = front_image();
	const std::string xt_error = error("_eeprom_get_crosstalk") + "failed to write crosstalk\n";
	const std::string xt_exit = plain("_eeprom_get_crosstalk") + "Exit!\n";
	for (bool missing_dir : { true, false }) {
		SCOPED_TRACE(missing_dir ? "folder missing" : "open refused");
		VendorDataDir dir;
		EepromLibrary &lib = load();
		Record first;
		first.set_otp(otp.bytes());
		// Format runs on a different record from the one given to items. The 1s expected at 216
		// and 220 therefore come from validity kept inside the library, not from the record.
		lib.format(first.ctrl());
		if (missing_dir)
			dir.make_missing();
		else
			vendor_data_fail_next_opens(1);
		log_clear();
		Record rec;
		rec.set_otp(otp.bytes());
		lib.items(rec.ctrl());

		EXPECT_EQ(rec.i32(216), 1); /* calib_items written before the export */
		EXPECT_EQ(rec.i32(220), 1);
		EXPECT_FALSE(dir.exists(kCrosstalkFile));
		const std::vector<std::string> summary = log_summary();
		ASSERT_GE(summary.size(), 2u);
		// The message must be second to last, since "Exit!" still follows a failed open.
		EXPECT_EQ(summary[summary.size() - 2], xt_error);
		EXPECT_EQ(summary.back(), xt_exit);
		EXPECT_EQ(std::count(summary.begin(), summary.end(), xt_error), 1);
	}
}

TEST_P(FrontTest, ShortWriteIsReported)
{
	VendorDataDir dir;
	/* The write is buffered and fails when the close flushes it. */
	std::filesystem::create_symlink("/dev/full", dir.file(kCrosstalkFile));
	EepromLibrary &lib = load();
	const OtpImage otp = front_image();
	Record rec;
	rec.set_otp(otp.bytes());
	lib.items(rec.ctrl());
	const std::vector<std::string> summary = log_summary();
	ASSERT_GE(summary.size(), 2u);
	EXPECT_EQ(
		summary[summary.size() - 2],
		error("_eeprom_get_crosstalk") +
			"short write of /data/vendor/camera/front_crosstalk_data.bin, expected 560 bytes\n");
	EXPECT_EQ(summary.back(), plain("_eeprom_get_crosstalk") + "Exit!\n");
	// The open itself succeeded, so the line for a failed open must not appear beside the short
	// write line.
	EXPECT_EQ(log_matching("failed to write crosstalk").size(), 0u);
}

TEST_P(FrontTest, CrosstalkOutsideTheBufferIsMissing)
{
	const OtpImage full = front_image();
	const std::string xt = plain("_eeprom_get_crosstalk");
	const std::string failed =
		error("_eeprom_get_crosstalk") + "crosstalk block outside buffer: buffer ";
	// 1886 ends just before the flag byte, 2447 lacks only the checksum byte at offset 2447, and
	// 2448 is the smallest buffer that holds the whole block.
	for (size_t size : { size_t(0), size_t(1886), size_t(2447), size_t(2448) }) {
		SCOPED_TRACE(size);
		VendorDataDir dir;
		EepromLibrary &lib = load();
		/* Exactly size bytes (one for size 0, so the pointer is not null). */
		std::vector<uint8_t> otp(full.bytes().begin(),
					 full.bytes().begin() + long(std::max(size, size_t(1))));
		Record rec;
		// The size is passed apart from the data, so for size 0 the library gets a valid pointer
		// and must refuse on the size alone.
		rec.set_otp(otp.data(), uint32_t(size));
		lib.items(rec.ctrl());
		const std::vector<std::string> summary = log_summary();
		ASSERT_GE(summary.size(), 2u);
		EXPECT_EQ(summary[1], xt + "Enter!\n");
		if (size < 2448) {
			char pointer[32];
			snprintf(pointer, sizeof(pointer), "%p",
				 static_cast<const void *>(otp.data()));
			// Summary line, "Enter!" and the failure: no checksum line, so the bounds check comes
			// before any checksum work.
			EXPECT_EQ(summary.size(), 3u);
			EXPECT_EQ(summary.back(), failed + pointer + " size " +
							  std::to_string(size) +
							  ", block needs 2448\n");
			EXPECT_EQ(vendor_data_open_count(), 0u);
			EXPECT_FALSE(dir.exists(kCrosstalkFile));
		} else {
			EXPECT_EQ(summary.back(), xt + "Exit!\n");
			EXPECT_EQ(dir.read(kCrosstalkFile), crosstalk_of(full));
		}
	}

	VendorDataDir dir;
	EepromLibrary &lib = load();
	Record rec;
	// The opposite of size 0: the size would fit, so only the null pointer can cause the refusal.
	// glibc prints such a pointer as "(nil)" for %p.
	rec.set_otp(nullptr, 6390);
	const std::vector<uint8_t> before = rec.snapshot();
	lib.items(rec.ctrl());
	EXPECT_EQ(changes_outside(before, rec.snapshot(), { kFrontItems }), "");
	EXPECT_EQ(log_summary().back(), failed + "(nil) size 6390, block needs 2448\n");
	EXPECT_EQ(vendor_data_open_count(), 0u);
}
