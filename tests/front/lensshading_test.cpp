// SPDX-License-Identifier: Apache-2.0
#include <algorithm>

#include "tests/front/fixture.h"

using namespace camtest;

namespace {

// Builds front OTP images, runs the front library's format entry or calls its lens shading step
// directly, and checks both the tables written to the record and the lines logged. A grid of 221
// points with four big-endian 16-bit values each goes in at byte 115 and must come out as floats
// in four equal tables. An edited grid needs a reseal before it is formatted, or the checksum at
// byte 1883 refuses the block. Each run starts with load(), because the log is then compared as a
// whole or from its end.
uint16_t all_1024(unsigned, unsigned)
{
	return 0x0400;
}

/* Gain of channel (R, Gr, Gb, B) at grid point i of table k, by the offsets of frame/eeprom_ctrl.h. */
float gain(const Record &rec, size_t k, unsigned channel, unsigned i)
{
	// A table is 3540 bytes: 4 ahead of the gains, then four channels of 221 floats, 884 bytes
	// each. Point 220 of channel 3 in table 3 is at 412 + 10620 + 4 + 2652 + 880 = 14568.
	return rec.f32(412 + 3540 * k + 4 + 884 * channel + 4 * i);
}

} // namespace

TEST_P(FrontTest, LensShadingValuesAreUnscaledInAllFourTables)
{
	struct Case {
		const char *what;
		uint16_t (*value)(unsigned, unsigned);
	};
	const Case cases[] = {
		{ "1000 + i per channel", front_lsc_value },
		{ "all 0x0400", all_1024 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EepromLibrary &lib = load();
		OtpImage otp = front_image();
		for (unsigned i = 0; i < 221; i++)
			for (unsigned channel = 0; channel < 4; channel++)
				otp.be16(115 + 8 * i + 2 * channel, c.value(channel, i));
		// The checksum at 1883 covers bytes 111 to 1882. The last grid value starts at 115 + 8 *
		// 220 + 6 = 1881, so its low byte is the last one covered.
		otp.reseal(111, 1882, 1883);
		Record rec;
		rec.set_otp(otp.bytes());
		lib.format(rec.ctrl());

		for (size_t k = 0; k < 4; k++) {
			EXPECT_EQ(rec.u16(412 + 3540 * k), 221);
			for (unsigned channel = 0; channel < 4; channel++)
				for (unsigned i = 0; i < 221; i++)
					ASSERT_EQ(gain(rec, k, channel, i),
						  float(c.value(channel, i)))
						<< k << " " << channel << " " << i;
		}

		/* Heading, 13 rows, per channel: 56 lines between the checksum and Exit!. */
		const std::vector<std::string> summary = log_summary();
		const std::vector<std::string> dump = lsc_dump_lines(c.value);
		ASSERT_EQ(dump.size(), 56u);
		const auto start = std::find(summary.begin(), summary.end(), dump.front());
		ASSERT_NE(start, summary.end());
		// Makes sure that start + 56 exists before it is read below: 56 dump lines and the closing
		// one.
		ASSERT_GE(summary.end() - start, 57);
		EXPECT_EQ(std::vector<std::string>(start, start + 56), dump);
		EXPECT_EQ(*(start + 56), plain("_eeprom_format_lensshading") + "Exit!\n");
		EXPECT_EQ(start + 57, summary.end());

		lib.items(rec.ctrl());
		// The int at 220 is 1 after a decoded block; the direct calls below expect 0 after a
		// refused one.
		EXPECT_EQ(rec.i32(220), 1);
	}
}

TEST_P(FrontTest, DumpRowsHaveTheSeventeenValueForm)
{
	EepromLibrary &lib = load();
	const OtpImage otp = front_image();
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	const std::vector<std::string> summary = log_summary();
	const auto gb =
		std::find(summary.begin(), summary.end(),
			  plain("_eeprom_format_lensshading") + "OTP: LSC MESH GB MATRIX\n");
	ASSERT_NE(gb, summary.end());
	// The heading and 13 rows must be there for gb + 13 to be readable. Row r starts at point 17 *
	// r, so the last one runs from 204 to 220.
	ASSERT_GE(summary.end() - gb, 14);
	EXPECT_EQ(*(gb + 1),
		  "6 print_matrix:#,3000.000000f, 3001.000000f, 3002.000000f, 3003.000000f, "
		  "3004.000000f, 3005.000000f, 3006.000000f, 3007.000000f, 3008.000000f, "
		  "3009.000000f, 3010.000000f,3011.000000f, 3012.000000f, 3013.000000f, "
		  "3014.000000f, 3015.000000f, 3016.000000f\n");
	EXPECT_EQ(*(gb + 13),
		  "6 print_matrix:#,3204.000000f, 3205.000000f, 3206.000000f, 3207.000000f, "
		  "3208.000000f, 3209.000000f, 3210.000000f, 3211.000000f, 3212.000000f, "
		  "3213.000000f, 3214.000000f,3215.000000f, 3216.000000f, 3217.000000f, "
		  "3218.000000f, 3219.000000f, 3220.000000f\n");
	const auto is_row = [](const std::string &line) {
		return line.rfind("6 print_matrix:#,", 0) == 0;
	};
	// Four channels of 13 rows each; the headings do not have the prefix.
	EXPECT_EQ(std::count_if(summary.begin(), summary.end(), is_row), 52);
}

TEST_P(FrontTest, GridPointZeroIsReadBigEndianPerChannel)
{
	EepromLibrary &lib = load();
	OtpImage otp = front_image();
	const uint8_t point0[] = { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08 };
	for (size_t i = 0; i < 8; i++)
		otp[115 + i] = point0[i];
	otp.be16(1875, 0xfffe); /* point 220, R */
	otp.be16(1881, 0x8001); /* point 220, B: the block's last two bytes */
	otp.reseal(111, 1882, 1883);
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	for (size_t k = 0; k < 4; k++) {
		// 0x01 0x02 gives 1 * 256 + 2 = 258; read low byte first it would be 513.
		EXPECT_EQ(gain(rec, k, 0, 0), 258.0f);
		EXPECT_EQ(gain(rec, k, 1, 0), 772.0f);
		EXPECT_EQ(gain(rec, k, 2, 0), 1286.0f);
		EXPECT_EQ(gain(rec, k, 3, 0), 1800.0f);
		// 0xfffe must stay 65534; a signed 16-bit read would give -2.
		EXPECT_EQ(gain(rec, k, 0, 220), 65534.0f);
		EXPECT_EQ(gain(rec, k, 3, 220), 32769.0f);
		EXPECT_EQ(gain(rec, k, 1, 1), float(front_lsc_value(1, 1)));
	}
}

TEST_P(FrontTest, LscFailuresLeaveTheTablesAndWriteNoDump)
{
	struct Case {
		const char *what;
		size_t byte;
		uint8_t value;
		const char *error;
	};
	const Case cases[] = {
		{ "flag 0", 110, 0, "LSC flag empty or invalid!\n" },
		{ "flag 2", 110, 2, "LSC flag empty or invalid!\n" },
		{ "undecoded byte 111", 111, 0x56, "LSC checksum failed!\n" },
		{ "last grid byte", 1882, 0, "LSC checksum failed!\n" },
		{ "checksum byte", 1883, 0, "LSC checksum failed!\n" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EepromLibrary &lib = load();
		OtpImage otp = front_image();
		// No reseal follows, so a change to a covered byte or to the checksum itself leaves the
		// two in disagreement.
		otp[c.byte] = c.value;
		Record rec;
		rec.set_otp(otp.bytes());
		const std::vector<uint8_t> before = rec.snapshot();
		lib.format(rec.ctrl());
		// The format entry decodes white balance as well, so that range may change although lens
		// shading fails.
		EXPECT_EQ(changes_outside(before, rec.snapshot(), { ranges::kWbCalib }), "");

		const std::vector<std::string> summary = log_summary();
		EXPECT_EQ(summary.back(), error("_eeprom_format_lensshading") + c.error);
		const auto enter = std::find(summary.begin(), summary.end(),
					     plain("_eeprom_format_lensshading") + "Enter!\n");
		ASSERT_NE(enter, summary.end());
		// Counts the lines after Enter!: a bad flag leaves just the error, a bad checksum five
		// lines and then the error.
		const long after_enter = summary.end() - enter - 1;
		/* The flag check comes before the checksum routine. */
		EXPECT_EQ(after_enter, c.byte == 110 ? 1 : 6);
		EXPECT_EQ(log_matching("print_matrix").size(), 0u);
		EXPECT_EQ(log_matching("LSC MESH").size(), 0u);
	}
}

TEST_P(FrontTest, DirectLensShadingCallChecksTheBuffer)
{
	const OtpImage full = front_image();
	const std::string lsc = plain("_eeprom_format_lensshading");
	const std::string failed = error("_eeprom_format_lensshading");
	{
		load();
		Record rec;
		// The size alone would be enough here, so the refusal must come from the null pointer.
		rec.set_otp(nullptr, 6390);
		const std::vector<uint8_t> before = rec.snapshot();
		call_lensshading(rec.ctrl());
		EXPECT_EQ(changes_outside(before, rec.snapshot(), {}), "");
		EXPECT_EQ(
			log_summary(),
			(std::vector<std::string>{
				lsc + "Enter!\n",
				failed +
					"LSC block outside buffer: buffer (nil) size 6390, block needs 1884\n",
			}));
	}
	// 110 ends just before the flag byte, and 1883 holds everything up to but not including the
	// checksum byte.
	for (size_t size : { size_t(0), size_t(110), size_t(1883) }) {
		SCOPED_TRACE(size);
		EepromLibrary &lib = load();
		/* Exactly size bytes (one for size 0, so the pointer is not null). */
		std::vector<uint8_t> otp(full.bytes().begin(),
					 full.bytes().begin() + long(std::max(size, size_t(1))));
		Record rec;
		rec.set_otp(otp.data(), uint32_t(size));
		const std::vector<uint8_t> before = rec.snapshot();
		call_lensshading(rec.ctrl());
		EXPECT_EQ(changes_outside(before, rec.snapshot(), {}), "");
		char pointer[32];
		snprintf(pointer, sizeof(pointer), "%p", static_cast<const void *>(otp.data()));
		EXPECT_EQ(log_summary(),
			  (std::vector<std::string>{
				  lsc + "Enter!\n",
				  failed + "LSC block outside buffer: buffer " + pointer +
					  " size " + std::to_string(size) + ", block needs 1884\n",
			  }));
		lib.items(rec.ctrl());
		EXPECT_EQ(rec.i32(220), 0);
	}
	{
		/* Exactly the bytes up to the LSC checksum: decoded. */
		load();
		std::vector<uint8_t> otp(full.bytes().begin(), full.bytes().begin() + 1884);
		Record rec;
		rec.set_otp(otp);
		call_lensshading(rec.ctrl());
		EXPECT_EQ(gain(rec, 3, 3, 220), float(front_lsc_value(3, 220)));
		EXPECT_EQ(log_summary().back(), lsc + "Exit!\n");
		EXPECT_EQ(log_summary().size(), 1u + 6u + 56u + 1u);
	}
}
