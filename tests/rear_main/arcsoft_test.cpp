// SPDX-License-Identifier: Apache-2.0
#include <unistd.h>

#include "platform/vendor_data_dir.h"
#include "tests/rear_main/fixture.h"
#include "tests/kit/actuator_record.h"

using namespace camtest;

namespace {

// Checks the export of the ArcSoft block to a file in the vendor data folder, which both format
// and autofocus perform. A VendorDataDir receives the file and counts the opens, so a test can
// tell a rewritten file from one left alone. The tests cover a good block, blocks with a bad flag
// or checksum, a missing folder, a buffer that is absent or too short, and a write that fails at
// close. A failed export is logged and does not make autofocus return an error.
constexpr char kArcsoftFile[] = "arcsoft_calibration_data.bin";

// The byte value wraps at 256, so the 2048 bytes are the run 0 to 255 eight times over. This has
// to match the block that rear_main_image builds, since it is the expected file content.
std::vector<uint8_t> counting_bytes()
{
	std::vector<uint8_t> bytes(2048);
	for (size_t i = 0; i < bytes.size(); i++)
		bytes[i] = static_cast<uint8_t>(i);
	return bytes;
}

} // namespace

TEST_P(RearMainTest, ArcsoftBlockIsExportedByteForByte)
{
	VendorDataDir dir;
	EepromLibrary &lib = load();
	const OtpImage otp = rear_main_image();
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());

	EXPECT_EQ(dir.read(kArcsoftFile), counting_bytes());
	ASSERT_EQ(vendor_data_open_count(), 1u);
	// The module asks for the real device path, which is recorded as requested, while the content
	// is read back through dir.
	EXPECT_STREQ(vendor_data_open_at(0)->requested,
		     "/data/vendor/camera/arcsoft_calibration_data.bin");
	EXPECT_STREQ(vendor_data_open_at(0)->mode, "wb");
}

TEST_P(RearMainTest, FormatThenAdjustmentWritesTheFileTwice)
{
	VendorDataDir dir;
	EepromLibrary &lib = load();
	const OtpImage otp = rear_main_image();
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	// Overwrites the first export, so the full content at the end can come only from autofocus.
	// This write is not counted: the two opens expected below are those of format and autofocus.
	dir.write(kArcsoftFile, { 1, 2, 3 });
	EXPECT_EQ(lib.autofocus(rec.ctrl()), 1); /* no actuator record: nothing to adjust */
	EXPECT_EQ(vendor_data_open_count(), 2u);
	EXPECT_EQ(dir.read(kArcsoftFile), counting_bytes());
}

TEST_P(RearMainTest, InvalidArcsoftBlockLeavesAnEarlierFile)
{
	const std::vector<uint8_t> earlier = { 9, 8, 7 };
	struct Case {
		const char *what;
		size_t byte;
		uint8_t value;
		const char *error;
	};
	const Case cases[] = {
		{ "wrong checksum", 7012, 0, ": AS checksum failed!\n" },
		{ "flag 2", 4962, 2, ": AS flag empty or invalid!flag = 0x2\n" },
		{ "flag 0", 4962, 0, ": AS flag empty or invalid!flag = 0x0\n" },
	};
	for (const Case &c : cases) {
		VendorDataDir dir;
		EepromLibrary &lib = load();
		OtpImage otp = rear_main_image();
		// The right checksum depends on the image, so that row ignores its value column and adds 1
		// to the stored byte. The cast wraps 255 to 0, which still differs.
		otp[c.byte] = c.byte == 7012 ? uint8_t(otp[c.byte] + 1) : c.value;
		dir.write(kArcsoftFile, earlier);
		Record rec;
		rec.set_otp(otp.bytes());
		lib.format(rec.ctrl());
		EXPECT_EQ(log_matching(c.error).size(), 1u) << c.what;
		// Mode "wb" empties a file on opening, so the block has to be judged before the open; a
		// later check would already have destroyed the earlier export.
		EXPECT_EQ(vendor_data_open_count(), 0u) << c.what;
		EXPECT_EQ(dir.read(kArcsoftFile), earlier) << c.what;
	}
}

TEST_P(RearMainTest, MissingFolderIsReportedAndTheCallCompletes)
{
	VendorDataDir dir;
	dir.make_missing();
	EepromLibrary &lib = load("5", "");
	const OtpImage otp = rear_main_image();
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	const std::string as = fn("_eeprom_format_arcsoft");
	std::vector<std::string> summary = log_summary();
	// The function name occurs twice in this message, and the second one is followed by a line
	// number that the summary keeps. The prefix therefore stops just before that number.
	const std::string failure = "6 <SENSOR><ERROR> " + as + ": #: " + as + ":";
	auto open_line = std::find_if(summary.begin(), summary.end(), [&](const std::string &line) {
		return line.rfind(failure, 0) == 0;
	});
	ASSERT_NE(open_line, summary.end());
	EXPECT_NE(
		open_line->find("] open /data/vendor/camera/arcsoft_calibration_data.bin failed\n"),
		std::string::npos);
	EXPECT_EQ(*(open_line + 1), "3 <SENSOR><  DBG> " + as + ": #: Exit\n");

	/* The repeated line number is the statement's own. */
	const std::vector<LogLine> lines = log_lines();
	const std::string &raw = lines[size_t(open_line - summary.begin())].text;
	// Picks the number after the first function name. With "name: 512: name:512] open" it takes
	// 512, and the check below then looks for "name:512] open". The index works because log_lines
	// and log_summary list the same lines in the same order.
	const size_t first = raw.find(": ", raw.find(as)) + 2;
	const std::string number = raw.substr(first, raw.find(':', first) - first);
	EXPECT_NE(raw.find(as + ":" + number + "] open"), std::string::npos) << raw;

	// Drops the lines from format, so the single match expected below belongs to autofocus.
	log_clear();
	ActuatorRecord actuator;
	actuator.single_region(400, 128);
	rec.set_actuator(actuator.table());
	EXPECT_EQ(lib.autofocus(rec.ctrl()), 1);
	EXPECT_EQ(log_matching("] open /data/vendor/camera/arcsoft_calibration_data.bin failed\n")
			  .size(),
		  1u);
	EXPECT_FALSE(dir.exists(kArcsoftFile));
}

TEST_P(RearMainTest, AdjustmentSkipsTheExportOfAMissingOrShortBuffer)
{
	VendorDataDir dir;
	EepromLibrary &lib = load();
	const OtpImage otp = rear_main_image();
	// The block's checksum is byte 7012, so 7013 bytes are needed and 7012 is one short. Size 0
	// goes with a null buffer. Both must return 1 and open no file.
	for (uint32_t size : { 0u, 7012u }) {
		log_clear();
		Record rec;
		rec.set_otp(size ? otp.data() : nullptr, size);
		EXPECT_EQ(lib.autofocus(rec.ctrl()), 1);
		EXPECT_EQ(log_matching("block needs 7013\n").size(), 1u) << size;
	}
	EXPECT_EQ(vendor_data_open_count(), 0u);
}

TEST_P(RearMainTest, FailedWriteOfTheExportIsReported)
{
	VendorDataDir dir;
	/* Writes to /dev/full fail when the stream is flushed at close. */
	ASSERT_EQ(symlink("/dev/full", dir.file(kArcsoftFile).c_str()), 0);
	EepromLibrary &lib = load("5", "");
	const OtpImage otp = rear_main_image();
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	const std::string as = fn("_eeprom_format_arcsoft");
	const std::vector<std::string> summary = log_summary();
	// The open succeeds and the error shows up at close, so the module has to check the close as
	// well as the write to log this line.
	const std::string failure =
		"6 <SENSOR><ERROR> " + as +
		": #: short write of /data/vendor/camera/arcsoft_calibration_data.bin, "
		"expected 2048 bytes\n";
	const auto line = std::find(summary.begin(), summary.end(), failure);
	ASSERT_NE(line, summary.end());
	EXPECT_EQ(*(line + 1), "3 <SENSOR><  DBG> " + as + ": #: Exit\n");
	EXPECT_TRUE(log_matching("open /data/vendor/camera/arcsoft_calibration_data.bin failed")
			    .empty());
}
