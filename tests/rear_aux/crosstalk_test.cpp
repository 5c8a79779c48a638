// SPDX-License-Identifier: Apache-2.0
#include <filesystem>
#include <numeric>

#include "platform/vendor_data_dir.h"
#include "tests/rear_aux/fixture.h"

using namespace camtest;

namespace {

// Checks the side job of the autofocus call: before adjusting the tuning it copies 560 crosstalk
// bytes from the OTP buffer to a file. The path runs from the buffer size check through the
// block's flag and checksum to opening, writing and closing the file. The tests break one stage at
// a time and look at the file, the number of opens and the log. Whatever happens to the export,
// the call must return 1 and the tuning must still be adjusted, which the shared record helper
// verifies.
constexpr char kCrosstalkPath[] = "/data/vendor/camera/back_crosstalk_data.bin";

/* A formatted record with the DW9763 tuning: the adjustment gives 95 and 135. */
struct AdjustedRecord {
	Record rec;
	// The library writes its results through the table handed to rec, and expect_adjusted reads
	// them back here, so the two have to live together.
	ActuatorRecord actuator;

	// Formatting has to come first, since the adjustment reads the corrected AF codes it leaves in
	// the record. The log is cleared last so that tests see only the autofocus call.
	AdjustedRecord(EepromLibrary &lib, const std::vector<uint8_t> &otp)
	{
		rec.set_otp(otp);
		lib.format(rec.ctrl());
		actuator.dw9763_tuning();
		rec.set_actuator(actuator.table());
		log_clear();
	}
	// Infinity 95 becomes the start code, and (694 - 95) x 128 / 567 = 135.22 gives the step.
	// Repeated calls keep these values, so this may be used after any number of them.
	void expect_adjusted()
	{
		EXPECT_EQ(actuator.i16(6168), 95);
		EXPECT_EQ(actuator.u16(6176), 135);
	}
};

} // namespace

TEST_P(RearAuxTest, ValidCrosstalkBlockIsWrittenWhole)
{
	VendorDataDir dir;
	// Longer than the 560 bytes exported: if the old file were not truncated, 440 bytes of 0xee
	// would remain at its end.
	dir.write("back_crosstalk_data.bin", std::vector<uint8_t>(1000, 0xee));
	EepromLibrary &lib = load();
	const OtpImage otp = rear_aux_image();
	AdjustedRecord r(lib, otp.bytes());

	EXPECT_EQ(lib.autofocus(r.rec.ctrl()), 1);
	EXPECT_EQ(dir.read("back_crosstalk_data.bin"), expected_crosstalk_file());
	ASSERT_EQ(vendor_data_open_count(), 1u);
	// The library asks for the device path, while the bytes arrive in the scratch folder.
	EXPECT_STREQ(vendor_data_open_at(0)->requested, kCrosstalkPath);
	EXPECT_STREQ(vendor_data_open_at(0)->mode, "wb");
	r.expect_adjusted();

	/* Every call rewrites it. */
	dir.write("back_crosstalk_data.bin", { 1, 2, 3 });
	EXPECT_EQ(lib.autofocus(r.rec.ctrl()), 1);
	EXPECT_EQ(dir.read("back_crosstalk_data.bin"), expected_crosstalk_file());
	// Two opens for two calls; the write by the test itself in between is not counted.
	EXPECT_EQ(vendor_data_open_count(), 2u);
}

// The exact list fixes the order of work: the export, with the checksum nested inside it, finishes
// before the first AF line appears.
TEST_P(RearAuxTest, CrosstalkExportTracesAtLevelFive)
{
	VendorDataDir dir;
	EepromLibrary &lib = load("5", "");
	const OtpImage otp = rear_aux_image();
	AdjustedRecord r(lib, otp.bytes());
	EXPECT_EQ(lib.autofocus(r.rec.ctrl()), 1);

	std::vector<uint8_t> data = expected_crosstalk_file();
	// The log shows the full sum, not a reduced one. Here it is 70504, which would not fit in 16
	// bits, so the total is gathered as unsigned.
	const unsigned sum = std::accumulate(data.begin(), data.end(), 0u);
	const std::string dbg = "3 <SENSOR><  DBG> ";
	const std::string error = "6 <SENSOR><ERROR> ";
	const std::string af = fn("_autofocus_calibration") + ": #: ";
	const std::string xt = fn("_eeprom_get_crosstalk") + ": #: ";
	const std::string cs = fn("_checksum") + ": #: ";
	EXPECT_EQ(log_summary(),
		  (std::vector<std::string>{
			  dbg + af + "Enter\n",
			  dbg + xt + "Enter!\n",
			  dbg + cs + "Enter\n",
			  dbg + cs + "Checksum good, pos:5523, sum:" + std::to_string(sum) +
				  " buf: " + std::to_string(otp.data()[5523]) + "\n",
			  dbg + cs + "Exit\n",
			  dbg + xt + "Exit!\n",
			  error + af + "[morvek af otp] marco: 694, infinity: 95\n",
			  error + af + "[morvek af otp] adjusted code_per_step: 135, qvalue: 128\n",
		  }));
}

// The flag must be exactly 1, so both 0 and 2 are refused. Changing byte 5000 from 6 to 70 raises
// the sum by 64, which the stored checksum no longer matches.
TEST_P(RearAuxTest, InvalidCrosstalkBlockLeavesTheFileAlone)
{
	struct Case {
		const char *what;
		size_t byte;
		uint8_t value;
		const char *line;
	};
	OtpImage reference = rear_aux_image();
	const Case cases[] = {
		{ "flag 0", 4962, 0, "crosstalk : empty or invalid data!\n" },
		{ "flag 2", 4962, 2, "crosstalk : empty or invalid data!\n" },
		{ "checksum off by one", 5523, uint8_t(reference[5523] + 1),
		  "crosstalk checksum failed!\n" },
		{ "data byte changed", 5000, uint8_t(reference[5000] ^ 0x40),
		  "crosstalk checksum failed!\n" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		VendorDataDir dir;
		const std::vector<uint8_t> earlier = { 9, 8, 7 };
		dir.write("back_crosstalk_data.bin", earlier);
		// Counting starts again for each case, so the zero below speaks of this case alone.
		vendor_data_clear_opens();
		EepromLibrary &lib = load("5", "");
		OtpImage otp = rear_aux_image();
		otp[c.byte] = c.value;
		AdjustedRecord r(lib, otp.bytes());

		EXPECT_EQ(lib.autofocus(r.rec.ctrl()), 1);
		// Opening with "wb" would already empty the file, so a bad block has to be refused before
		// the open for the earlier contents to survive.
		EXPECT_EQ(vendor_data_open_count(), 0u);
		EXPECT_EQ(dir.read("back_crosstalk_data.bin"), earlier);
		const std::vector<std::string> summary = log_summary();
		EXPECT_EQ(std::count(summary.begin(), summary.end(),
				     "6 <SENSOR><ERROR> " + fn("_eeprom_get_crosstalk") +
					     ": #: " + c.line),
			  1);
		// A refused block leaves the export early, without the closing trace that a failed open or
		// write still logs.
		EXPECT_TRUE(log_matching("Exit!").empty());
		/* A bad flag is not followed by a checksum test. */
		EXPECT_EQ(log_matching(fn("_checksum") + ":").empty(), c.byte == 4962);
		r.expect_adjusted();
	}
}

// A failed open is logged and the export still runs to its closing trace, after which the
// adjustment goes on as usual.
TEST_P(RearAuxTest, UnwritableFolderIsReportedAndTheTuningStillAdjusted)
{
	VendorDataDir dir;
	dir.make_missing();
	EepromLibrary &lib = load("5", "");
	const OtpImage otp = rear_aux_image();
	AdjustedRecord r(lib, otp.bytes());

	EXPECT_EQ(lib.autofocus(r.rec.ctrl()), 1);
	const std::vector<std::string> summary = log_summary();
	const std::string failed = "6 <SENSOR><ERROR> " + fn("_eeprom_get_crosstalk") +
				   ": #: failed to write crosstalk\n";
	const auto at = std::find(summary.begin(), summary.end(), failed);
	ASSERT_NE(at, summary.end());
	// Guards the next line, which reads the entry after the match and may not do so at the end of
	// the list.
	ASSERT_NE(at + 1, summary.end());
	EXPECT_EQ(*(at + 1), "3 <SENSOR><  DBG> " + fn("_eeprom_get_crosstalk") + ": #: Exit!\n");
	r.expect_adjusted();
}

TEST_P(RearAuxTest, ShortCrosstalkWriteIsReported)
{
	// /dev/full is a Linux device on which every write fails for lack of space; the test has no
	// meaning without it.
	if (!std::filesystem::exists("/dev/full"))
		GTEST_SKIP() << "no /dev/full";
	VendorDataDir dir;
	/* Opens fine, takes the buffered bytes, and fails when the close flushes them. */
	std::filesystem::create_symlink("/dev/full", dir.file("back_crosstalk_data.bin"));
	EepromLibrary &lib = load("5", "");
	const OtpImage otp = rear_aux_image();
	AdjustedRecord r(lib, otp.bytes());

	EXPECT_EQ(lib.autofocus(r.rec.ctrl()), 1);
	const std::vector<std::string> summary = log_summary();
	const std::string xt = fn("_eeprom_get_crosstalk") + ": #: ";
	const auto at = std::find(summary.begin(), summary.end(),
				  "6 <SENSOR><ERROR> " + xt + "short write of " + kCrosstalkPath +
					  ", expected 560 bytes\n");
	ASSERT_NE(at, summary.end());
	ASSERT_NE(at + 1, summary.end());
	EXPECT_EQ(*(at + 1), "3 <SENSOR><  DBG> " + xt + "Exit!\n");
	// A failed open and a failed write have separate messages, and only the second may appear
	// here.
	EXPECT_TRUE(log_matching("failed to write crosstalk").empty());
	r.expect_adjusted();
}

// The block's checksum is byte 5523, so 5524 bytes are the least that will do. The check needs
// both a buffer and enough size.
TEST_P(RearAuxTest, BufferWithoutTheCrosstalkBlockSkipsTheExport)
{
	const OtpImage full = rear_aux_image();
	struct Case {
		const char *what;
		bool null_data;
		size_t size;
		const char *line; /* nullptr: exported */
	};
	const Case cases[] = {
		{ "no buffer", true, 7158,
		  "crosstalk block outside buffer: buffer (nil) size 7158, block needs 5524\n" },
		{ "one byte short", false, 5523, "size 5523, block needs 5524\n" },
		{ "only the format blocks", false, 4693, "size 4693, block needs 5524\n" },
		{ "exactly the block", false, 5524, nullptr },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		VendorDataDir dir;
		EepromLibrary &lib = load();
		/* A buffer of exactly this size, so that a read past it is caught. */
		std::vector<uint8_t> otp(full.bytes().begin(), full.bytes().begin() + c.size);
		AdjustedRecord r(lib, otp);
		// Taken away only after formatting, so the AF codes are already in the record and the
		// adjustment can still be checked.
		if (c.null_data)
			r.rec.set_otp(nullptr, uint32_t(c.size));

		EXPECT_EQ(lib.autofocus(r.rec.ctrl()), 1);
		r.expect_adjusted();
		if (c.line) {
			EXPECT_EQ(vendor_data_open_count(), 0u);
			const std::vector<std::string> lines = log_matching(c.line);
			ASSERT_EQ(lines.size(), 1u);
			// This is the raw text with its line number, so only the part up to the function name
			// is compared; rfind from position 0 acts as "starts with".
			EXPECT_EQ(lines[0].rfind("<SENSOR><ERROR> " + fn("_eeprom_get_crosstalk") +
							 ": ",
						 0),
				  0u);
		} else {
			EXPECT_EQ(dir.read("back_crosstalk_data.bin"), expected_crosstalk_file());
		}
	}
}
