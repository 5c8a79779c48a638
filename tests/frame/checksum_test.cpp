// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "tests/frame/probe.h"
#include "tests/kit/log.h"

using namespace camtest;

namespace {

// One range with the checksum byte stored behind it; intact is the verdict expected from the
// probe, and what labels a failure.
struct ChecksumCase {
	const char *what;
	std::vector<uint8_t> range;
	uint8_t stored;
	bool intact;
};

/* Range at offsets 0..n-1, checksum byte right after it. */
std::vector<uint8_t> block_with(const ChecksumCase &c)
{
	std::vector<uint8_t> bytes = c.range;
	bytes.push_back(c.stored);
	return bytes;
}

// The byte that validates is the unsigned sum mod 255, plus 1. For { 200, 54 } that is 254 + 1 =
// 255; for two 0x80 bytes 256 mod 255 + 1 = 2. The result lies in 1..255, which is why a stored 0
// can never match.
const ChecksumCase kCases[] = {
	{ "all-zero range needs 1", { 0, 0, 0 }, 1, true },
	{ "one byte 255 needs 1", { 255 }, 1, true },
	{ "sum 254 needs 255", { 200, 54 }, 255, true },
	{ "checksum byte 0 never validates", { 255 }, 0, false },
	{ "0x80 counts as 128", { 0x80 }, 129, true },
	{ "two 0x80 bytes sum to 256", { 0x80, 0x80 }, 2, true },
	{ "two 0x80 bytes summed as signed would need 1", { 0x80, 0x80 }, 1, false },
	{ "off by one", { 10, 20 }, 32, false },
	{ "sum 510 wraps to 1", { 255, 255 }, 1, true },
};

// The parameter is the flavour name handed to DiagnosticsProbe, so each TEST_P body runs once for
// "rear" and once for "front".
class Checksum : public ::testing::TestWithParam<const char *>
{
protected:
	void SetUp() override
	{
		// The reset comes before the properties are set, so that each test starts from level 5 and
		// nothing left by an earlier one.
		reset_platform();
		set_debug_properties("5", "");
	}
};

} // namespace

TEST_P(Checksum, AcceptsExactlyTheReducedSumPlusOne)
{
	for (const ChecksumCase &c : kCases) {
		DiagnosticsProbe probe(GetParam());
		ASSERT_TRUE(probe.loaded()) << probe.error();
		const std::vector<uint8_t> bytes = block_with(c);
		// last is inclusive, and the checksum byte sits at last + 1. Every case needs at least one
		// range byte, since size() - 1 would wrap on an empty range.
		const uint32_t last = uint32_t(c.range.size() - 1);
		EXPECT_EQ(probe.checksum(bytes.data(), 0, last, last + 1), c.intact ? 1 : 0)
			<< c.what;
	}
}

TEST_P(Checksum, FirstAfterLastSumsNothing)
{
	DiagnosticsProbe probe(GetParam());
	const uint8_t bytes[] = { 9, 9, 9, 1 };
	// With first 2 and last 1 the sum is 0, so the byte at offset 3 must be 1. The nines would
	// change the verdict if any of them were summed.
	EXPECT_EQ(probe.checksum(bytes, 2, 1, 3), 1);
	const uint8_t wrong[] = { 9, 9, 9, 2 };
	EXPECT_EQ(probe.checksum(wrong, 2, 1, 3), 0);
}

INSTANTIATE_TEST_SUITE_P(BothFlavours, Checksum, ::testing::Values("rear", "front"));

TEST(RearChecksum, LinesFollowTheLogLevel)
{
	std::vector<uint8_t> block(1772, 0xaa);
	block.push_back(86); /* 1772 x 0xaa = 301240; 301240 mod 255 = 85 */

	// Level 4 must leave the log empty while the verdict stays 1; level 5 adds three lines.
	for (const char *level : { "4", "5" }) {
		reset_platform();
		set_debug_properties(level, "");
		DiagnosticsProbe probe("rear");
		EXPECT_EQ(probe.checksum(block.data(), 0, 1771, 1772), 1);
		if (std::string(level) == "4") {
			EXPECT_TRUE(log_lines().empty());
			continue;
		}
		const std::vector<LogLine> lines = log_lines();
		// ASSERT, not EXPECT: the checks below index up to lines[2].
		ASSERT_EQ(lines.size(), 3u);
		EXPECT_EQ(lines[0].text.find("<SENSOR><  DBG> frame_probe_checksum: "), 0u);
		EXPECT_NE(lines[0].text.find(": Enter\n"), std::string::npos);
		EXPECT_NE(lines[1].text.find(": Checksum good, pos:1772, sum:301240 buf: 86\n"),
			  std::string::npos);
		EXPECT_NE(lines[2].text.find(": Exit\n"), std::string::npos);
		for (const LogLine &line : lines) {
			EXPECT_EQ(line.priority, 3);
			EXPECT_EQ(line.tag, "mm-camera");
		}
	}
}

TEST(RearChecksum, FailingCheckWritesOnlyTheTrace)
{
	reset_platform();
	set_debug_properties("5", "");
	DiagnosticsProbe probe("rear");
	// 1 + 2 = 3 calls for a stored 4, so the 3 fails. Only Enter and Exit remain, without the
	// "Checksum good" line.
	const uint8_t bytes[] = { 1, 2, 3 };
	EXPECT_EQ(probe.checksum(bytes, 0, 1, 2), 0);
	const std::vector<std::string> texts = log_texts();
	ASSERT_EQ(texts.size(), 2u);
	EXPECT_NE(texts[0].find("Enter\n"), std::string::npos);
	EXPECT_NE(texts[1].find("Exit\n"), std::string::npos);
}

TEST(FrontChecksum, WritesPlainLinesAlways)
{
	for (bool intact : { true, false }) {
		reset_platform(); /* no properties: the front flavour is never gated */
		DiagnosticsProbe probe("front");
		// The range 67-81 is zero but for the 4 at offset 70, so the sum is 4 and the byte at 82
		// must be 5. Storing 6 gives the failing case.
		std::vector<uint8_t> bytes(83, 0);
		bytes[70] = 0x04;
		bytes[82] = intact ? 5 : 6;
		EXPECT_EQ(probe.checksum(bytes.data(), 67, 81, 82), intact ? 1 : 0);

		// Here "%d" is plain text that marks where the source line number stands in the real line;
		// the comparison below cuts it out.
		std::vector<std::string> expected = {
			"frame_probe_eeprom_checksum:%d,Enter!\n",
			"frame_probe_eeprom_checksum:%d,sum=4\n",
			"frame_probe_eeprom_checksum:%d,ret=5\n",
			intact ? "frame_probe_eeprom_checksum:%d,buf[82]= 5\n"
			       : "frame_probe_eeprom_checksum:%d,buf[82]= 6\n",
		};
		// Only a passing check adds this line, between the stored byte and Exit. Its pos:52 is
		// offset 82 in hexadecimal, while buf[82] above is decimal.
		if (intact)
			expected.push_back(
				"frame_probe_eeprom_checksum:%d,Checksum good, pos:52, sum:4 buf: 5\n");
		expected.push_back("frame_probe_eeprom_checksum:%d,Exit!\n");

		const std::vector<LogLine> lines = log_lines();
		ASSERT_EQ(lines.size(), expected.size());
		for (size_t i = 0; i < lines.size(); i++) {
			EXPECT_EQ(lines[i].priority, 6);
			/* Compare around the source line number. */
			const std::string &want = expected[i];
			const size_t mark = want.find("%d");
			EXPECT_EQ(lines[i].text.substr(0, mark), want.substr(0, mark));
			const std::string tail = want.substr(mark + 2);
			// Keeps the subtraction in the next line from wrapping when a line is shorter than the
			// expected tail.
			ASSERT_GE(lines[i].text.size(), tail.size());
			EXPECT_EQ(lines[i].text.substr(lines[i].text.size() - tail.size()), tail);
		}
	}
}

/*
 * Ranges of every length around the points where the summing loop changes
 * step (words of four bytes, folds after 512 bytes), at every alignment,
 * of bytes 255 (the largest partial sums) and of a varied pattern. The
 * rear flavour prints the unreduced sum, which must be the plain sum.
 */
TEST(RearChecksum, LongRangesSumEveryByteOnce)
{
	reset_platform();
	set_debug_properties("5", "");
	DiagnosticsProbe probe("rear");
	ASSERT_TRUE(probe.loaded()) << probe.error();

	const uint32_t lengths[] = { 1,	  2,   3,   4,	 5,   7,    8,	  9,	511,  512,
				     513, 514, 515, 516, 517, 1024, 1025, 1772, 2049, 5000 };
	for (bool all_ones : { true, false }) {
		for (uint32_t first : { 0u, 1u, 2u, 3u, 5u }) {
			for (uint32_t length : lengths) {
				std::vector<uint8_t> bytes(first + length + 1, 0);
				uint32_t sum = 0;
				for (uint32_t i = first; i < first + length; i++) {
					bytes[i] = all_ones ? 0xff
							    : static_cast<uint8_t>(i * 37 + 11);
					sum += bytes[i];
				}
				const uint32_t last = first + length - 1;
				// For the run of 255s the sum is a multiple of 255, so this byte is 1 at every
				// length.
				bytes[last + 1] = static_cast<uint8_t>(sum % 255 + 1);

				// Leaves only the lines of the coming call, so exactly one "Checksum good" can be
				// expected.
				log_clear();
				ASSERT_EQ(probe.checksum(bytes.data(), first, last, last + 1), 1)
					<< "first " << first << " length " << length;
				const std::vector<std::string> good = log_matching("Checksum good");
				ASSERT_EQ(good.size(), 1u);
				// A lost or doubled 255 does not change the sum mod 255, so the verdict alone
				// would miss it; the printed sum shows it. The blank after the number stops 255
				// from matching 2550.
				EXPECT_NE(good[0].find(" sum:" + std::to_string(sum) + " "),
					  std::string::npos)
					<< good[0] << " (first " << first << " length " << length
					<< ")";
			}
		}
	}
}
