// SPDX-License-Identifier: Apache-2.0
/*
 * camhost describe as a separate process: the edit loop through files,
 * long and short dumps, --diff with its exit status, and bad input.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/bench/camhost_runner.h"
#include "tests/bench/module_facts.h"

namespace camtest {
namespace {

using nlohmann::json;

// GoogleTest builds a new fixture for each test, so every module works in its own scratch folder
// and d.json and r.bin cannot be left over from another one.
class DescribeSampleTest : public ::testing::TestWithParam<std::string>
{
protected:
	ScratchFolder scratch_;
};

TEST_P(DescribeSampleTest, DescriptionRebuildsTheSample)
{
	const std::string module = GetParam();
	const std::string sample = sample_image_path(module);
	// With -o the description goes to the file, so stdout has to stay empty; stderr does too,
	// since a sample of the exact length gives no cause for a note.
	const CamhostResult d =
		run_camhost({ "describe", module, sample, "-o", "d.json" }, scratch_.path());
	ASSERT_EQ(d.status, 0) << d.err;
	EXPECT_EQ(d.out, "");
	EXPECT_EQ(d.err, "");
	const CamhostResult i = run_camhost({ "image", module, "--from", "d.json", "-o", "r.bin" },
					    scratch_.path());
	ASSERT_EQ(i.status, 0) << i.err;
	// Equality of all bytes means that the description loses nothing: whatever the fields do not
	// express as values must still be carried along in it.
	EXPECT_EQ(read_file(scratch_.file("r.bin")), read_file(sample));

	const std::vector<uint8_t> text = read_file(scratch_.file("d.json"));
	const json description = json::parse(text.begin(), text.end());
	EXPECT_EQ(description["module"], module);
	// The path appears as it was given on the command line, and the length comes from the module's
	// facts, so this holds for modules of different sizes.
	EXPECT_EQ(description["comment"], "Described from " + sample + " (" +
						  std::to_string(facts_for(module).image_bytes) +
						  " bytes)");
}

INSTANTIATE_TEST_SUITE_P(Modules, DescribeSampleTest, ::testing::ValuesIn(module_names()));

class DescribeTest : public ::testing::Test
{
protected:
	const std::string module_ = "quarv_imx486_sunny_iii";
	ScratchFolder scratch_;
};

/* A longer file: its first 7158 bytes, and a note that says so. */
TEST_F(DescribeTest, LongFileIsDescribedOverTheReadBytes)
{
	std::vector<uint8_t> dump = read_file(sample_image_path(module_));
	// Copied before the surplus is appended, so it holds exactly the bytes that the rebuilt image
	// must equal.
	const std::vector<uint8_t> read = dump;
	// Ten extra bytes make 7168. Their value 0xee would be noticed if they found their way into
	// the rebuilt image.
	dump.insert(dump.end(), 10, 0xee);
	write_file(scratch_.file("long.bin"), dump);
	const CamhostResult d = run_camhost({ "describe", module_, "long.bin" }, scratch_.path());
	ASSERT_EQ(d.status, 0) << d.err;
	// The note goes to stderr and the status stays 0, so stdout is still pure JSON and can be
	// parsed or redirected to a file.
	EXPECT_EQ(d.err, "camhost: long.bin has 7168 bytes; using the first 7158, the bytes the "
			 "host reads\n");
	const json description = json::parse(d.out);
	EXPECT_EQ(description["comment"],
		  "Described from the first 7158 of the 7168 bytes of long.bin, the bytes the host "
		  "reads");
	write_file(scratch_.file("d.json"), d.out);
	const CamhostResult i = run_camhost({ "image", module_, "--from", "d.json", "-o", "r.bin" },
					    scratch_.path());
	ASSERT_EQ(i.status, 0) << i.err;
	EXPECT_EQ(read_file(scratch_.file("r.bin")), read);
}

/* Edit a broken dump's description, rebuild with --fix-checksums, and check it. */
TEST_F(DescribeTest, EditLoopGivesAValidImage)
{
	// Only the awb checksum is spoiled here; the data it covers is untouched.
	ASSERT_EQ(run_camhost({ "image", module_, "--break", "awb", "-o", "broken.bin" },
			      scratch_.path())
			  .status,
		  0);
	const CamhostResult d = run_camhost({ "describe", module_, "broken.bin" }, scratch_.path());
	ASSERT_EQ(d.status, 0) << d.err;
	json description = json::parse(d.out);
	// The image stores the ratio in steps of 1/1024. 0.6875 is exactly 704 steps, so no rounding
	// enters the comparison at the end.
	description["awb"]["b_over_gr"] = 0.6875; /* 704 / 1024 */
	write_file(scratch_.file("edited.json"), description.dump(2));

	// First without --fix-checksums: the description carries the dump's wrong checksum, and image
	// writes it back as it stands. That keeps a broken dump reproducible.
	ASSERT_EQ(run_camhost({ "image", module_, "--from", "edited.json", "-o", "kept.bin" },
			      scratch_.path())
			  .status,
		  0);
	EXPECT_EQ(run_camhost({ "check", module_, "kept.bin" }, scratch_.path()).status, 1)
		<< "the stored wrong checksum stays without --fix-checksums";

	// The same description with the option: the checksums are now computed from the data,
	// including the edited ratio.
	const CamhostResult fixed = run_camhost({ "image", module_, "--from", "edited.json",
						  "--fix-checksums", "-o", "fixed.bin" },
						scratch_.path());
	ASSERT_EQ(fixed.status, 0) << fixed.err;
	const CamhostResult check =
		run_camhost({ "check", module_, "fixed.bin", "--json" }, scratch_.path());
	EXPECT_EQ(check.status, 0) << check.out;
	const std::vector<uint8_t> image = read_file(scratch_.file("fixed.bin"));
	EXPECT_EQ(be16_at(image, 92), 704);
	// Computed here independently over the awb data, bytes 87 to 101, so the test does not rest on
	// the verdict of check alone.
	EXPECT_EQ(image[102], checksum_of(image, 87, 101));
}

TEST_F(DescribeTest, DiffListsFieldsAndSetsTheExitStatus)
{
	const std::vector<uint8_t> a = read_file(sample_image_path(module_));
	write_file(scratch_.file("a.bin"), a);
	std::vector<uint8_t> b = a;
	// The sample's low byte must be below 0xff. Otherwise the cast wraps it to 0 and the value
	// would not rise by 1, as the expected line says.
	b[69] = static_cast<uint8_t>(a[69] + 1); /* af.infinity, low byte */
	// This counts as a difference only while the sample's own checksum is not 0.
	b[7012] = 0;				 /* arcsoft checksum */
	write_file(scratch_.file("b.bin"), b);

	const CamhostResult same =
		run_camhost({ "describe", module_, "--diff", "a.bin", "a.bin" }, scratch_.path());
	EXPECT_EQ(same.status, 0) << same.err;
	EXPECT_EQ(same.out, "a.bin and a.bin are the same over the 7158 bytes the host reads\n");

	const CamhostResult differ =
		run_camhost({ "describe", module_, "--diff", "a.bin", "b.bin" }, scratch_.path());
	EXPECT_EQ(differ.status, 1) << differ.err;
	// The field is big-endian with its high byte at 68. The expected text is built from the
	// sample's values, so other sample data would not need new numbers here.
	const int infinity = a[68] << 8 | a[69];
	// Differences come in the order of the fields in the image, one line each by field name, and
	// the count closes the list. Status 1 means that the files differ, while 2 is kept for refused
	// input.
	EXPECT_EQ(differ.out, "af.infinity: " + std::to_string(infinity) + " -> " +
				      std::to_string(infinity + 1) +
				      "\narcsoft.checksum: " + std::to_string(a[7012]) +
				      " -> 0\n2 differences between a.bin and b.bin\n");
}

// One refused command line: name identifies it in a failure, args is the full command and err the
// whole of stderr.
struct BadInput {
	const char *name;
	std::vector<std::string> args;
	const char *err;
};

/* One line on stderr, nothing on stdout, exit status 2. */
TEST_F(DescribeTest, BadInputIsRefused)
{
	write_file(scratch_.file("short.bin"), std::vector<uint8_t>(100, 0));
	// A valid image, so that in the mixed cases only the short file or the combination of
	// arguments can be the reason for the refusal.
	write_file(scratch_.file("a.bin"), read_file(sample_image_path(module_)));
	// The short file is refused both as FILE and as the second file of --diff. The other rows
	// combine arguments that would each be accepted separately, or give none, so describe itself
	// has to notice them.
	const BadInput cases[] = {
		{ "short",
		  { "describe", module_, "short.bin" },
		  "camhost: short.bin has 100 bytes; a rear main image has 7158\n" },
		{ "short_in_diff",
		  { "describe", module_, "--diff", "a.bin", "short.bin" },
		  "camhost: short.bin has 100 bytes; a rear main image has 7158\n" },
		{ "file_and_diff",
		  { "describe", module_, "a.bin", "--diff", "a.bin", "a.bin" },
		  "camhost: describe: give FILE or --diff A B, not both\n" },
		{ "nothing",
		  { "describe", module_ },
		  "camhost: describe: expected FILE, or --diff A B\n" },
		{ "diff_to_file",
		  { "describe", module_, "--diff", "a.bin", "a.bin", "-o", "d.json" },
		  "camhost: describe: -o writes a description, not a difference\n" },
	};
	for (const BadInput &c : cases) {
		const CamhostResult r = run_camhost(c.args, scratch_.path());
		EXPECT_EQ(r.status, 2) << c.name;
		EXPECT_EQ(r.out, "") << c.name;
		EXPECT_EQ(r.err, c.err) << c.name;
	}
	// One file is too few for --diff. Only the option's name is looked for, so the rest of the
	// wording is left open.
	const CamhostResult one =
		run_camhost({ "describe", module_, "--diff", "a.bin" }, scratch_.path());
	EXPECT_EQ(one.status, 2);
	EXPECT_NE(one.err.find("--diff"), std::string::npos) << one.err;
}

} // namespace
} // namespace camtest
