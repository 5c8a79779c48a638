// SPDX-License-Identifier: Apache-2.0
/*
 * camhost image and camhost check: the samples, images with a block left
 * empty or a checksum broken, plausibility warnings, and bad input.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/bench/camhost_runner.h"
#include "tests/bench/module_facts.h"

namespace camtest {
namespace {

using nlohmann::json;

// Runs once for each name in module_names(); facts() looks up the documented layout of the module
// under test.
class SampleTest : public ::testing::TestWithParam<std::string>
{
protected:
	const ModuleFacts &facts() const { return facts_for(GetParam()); }
	ScratchFolder scratch_;
};

// Three routes must give the same bytes: the sample image made by the build, the sample built into
// camhost, and the sample description turned into an image with --from.
TEST_P(SampleTest, BuiltInSampleIsTheBuildSample)
{
	const std::string module = GetParam();
	const CamhostResult built_in =
		run_camhost({ "image", module, "-o", "builtin.bin" }, scratch_.path());
	ASSERT_EQ(built_in.status, 0) << built_in.err;
	const CamhostResult from_json = run_camhost(
		{ "image", module, "--from", sample_description_path(module), "-o", "json.bin" },
		scratch_.path());
	ASSERT_EQ(from_json.status, 0) << from_json.err;

	const std::vector<uint8_t> sample = read_file(sample_image_path(module));
	EXPECT_EQ(sample.size(), facts().image_bytes);
	EXPECT_EQ(read_file(scratch_.file("builtin.bin")), sample);
	EXPECT_EQ(read_file(scratch_.file("json.bin")), sample);
}

// Reads the image directly, without camhost check, so that a mistake shared by the writer and the
// checker would still show.
TEST_P(SampleTest, EveryBlockIsSealedAtItsDocumentedOffsets)
{
	const std::vector<uint8_t> image = read_file(sample_image_path(GetParam()));
	ASSERT_EQ(image.size(), facts().image_bytes);
	for (const Block &b : facts().blocks) {
		EXPECT_EQ(image[b.flag], 1) << b.name;
		EXPECT_EQ(image[b.checksum], checksum_of(image, b.first, b.last)) << b.name;
	}
}

/* What a real module of the kind looks like. */
TEST_P(SampleTest, ValuesLookLikeARealModule)
{
	const std::vector<uint8_t> image = read_file(sample_image_path(GetParam()));
	// Ratios are stored x1024, so 0.5 to 0.7 means raw values 512 to 716, and a Gb/Gr within 16 of
	// 1024 lies between about 0.984 and 1.016.
	const size_t r_gr = facts().awb.r_over_gr, b_gr = facts().awb.b_over_gr,
		     gb_gr = facts().awb.gb_over_gr;
	EXPECT_GE(be16_at(image, r_gr), 0.5 * 1024);
	EXPECT_LE(be16_at(image, r_gr), 0.7 * 1024);
	EXPECT_GE(be16_at(image, b_gr), 0.5 * 1024);
	EXPECT_LE(be16_at(image, b_gr), 0.7 * 1024);
	EXPECT_NEAR(be16_at(image, gb_gr), 1024, 16);

	const size_t grid = facts().lsc_grid;
	// The grid has 13 rows of 17 points, numbered row by row, with four two-byte gains at each
	// point. Channel 2 of point 1 is therefore at grid + 8 + 4.
	for (unsigned channel = 0; channel < 4; channel++) {
		auto gain = [&](unsigned point) {
			return be16_at(image, grid + 8 * point + 2 * channel);
		};
		// Row 6, column 8 is the middle of the 17 x 13 grid: point 110.
		const uint16_t centre = gain(6 * 17 + 8);
		EXPECT_NEAR(centre, 1024, 8) << "channel " << channel;
		// First and last point of row 0, then of row 12, which begins at 12 x 17 = 204.
		for (unsigned corner : { 0u, 16u, 204u, 220u }) {
			EXPECT_GE(gain(corner), 2000) << "channel " << channel;
			EXPECT_LE(gain(corner), 2600) << "channel " << channel;
		}
		/* Rising smoothly from the centre along row 6 and column 8. */
		for (unsigned c = 8; c < 16; c++)
			EXPECT_LT(gain(6 * 17 + c), gain(6 * 17 + c + 1)) << "channel " << channel;
		// Each point is compared with the one a row below, from row 6 down to row 12, so the loop
		// stops at 11.
		for (unsigned r = 6; r < 12; r++)
			EXPECT_LT(gain(r * 17 + 8), gain((r + 1) * 17 + 8))
				<< "channel " << channel;
	}
	// Modules whose facts hold no AF sample skip this part. An infinity of 0 in the facts means
	// that no exact codes are given, and then only the stroke is tested.
	if (const std::optional<SampleAf> &af = facts().sample_af) {
		const uint16_t infinity = be16_at(image, 68), macro = be16_at(image, 70);
		if (af->infinity) {
			EXPECT_NEAR(infinity, af->infinity, af->tolerance);
			EXPECT_NEAR(macro, af->macro, af->tolerance);
		}
		// The macro code must exceed the infinity code by more than min_stroke; equality fails.
		EXPECT_GT(macro, infinity + af->min_stroke);
	}
}

// Compares the JSON report with the facts entry by entry, in the same order. The sizes are
// asserted equal first, because the loop indexes both lists.
TEST_P(SampleTest, CheckFindsEveryBlockValid)
{
	const CamhostResult r = run_camhost(
		{ "check", GetParam(), sample_image_path(GetParam()), "--json" }, scratch_.path());
	ASSERT_EQ(r.status, 0) << r.err << r.out;
	const json report = json::parse(r.out);
	EXPECT_TRUE(report["valid"].get<bool>());
	ASSERT_EQ(report["blocks"].size(), facts().blocks.size());
	for (size_t i = 0; i < facts().blocks.size(); i++) {
		const json &b = report["blocks"][i];
		EXPECT_EQ(b["name"], facts().blocks[i].name);
		EXPECT_EQ(b["status"], "valid");
		EXPECT_EQ(b["flag_offset"], facts().blocks[i].flag);
		EXPECT_EQ(b["checksum_offset"], facts().blocks[i].checksum);
		// A sample must not only be valid but also raise no plausibility warning.
		EXPECT_TRUE(b["warnings"].empty()) << b["warnings"].dump();
	}
}

INSTANTIATE_TEST_SUITE_P(Modules, SampleTest, ::testing::ValuesIn(module_names()));

// One module and the name of one of its blocks, for the tests that break or empty that block.
struct BrokenCase {
	const char *module;
	const char *block;
};

// gtest finds this by argument-dependent lookup and uses it to show the parameter when a test
// fails. It must stay in the same namespace as the type.
void PrintTo(const BrokenCase &c, std::ostream *os)
{
	*os << c.module << " " << c.block;
}

class BrokenBlockTest : public ::testing::TestWithParam<BrokenCase>
{
protected:
	ScratchFolder scratch_;
};

// Builds an image with --break and works out both checksums from its bytes. It then expects the
// text and the JSON report to give the same two numbers, and exit status 1.
TEST_P(BrokenBlockTest, CheckNamesTheBlockAndBothChecksums)
{
	const auto [module, block] = GetParam();
	const CamhostResult built = run_camhost(
		{ "image", module, "--break", block, "-o", "broken.bin" }, scratch_.path());
	ASSERT_EQ(built.status, 0) << built.err;
	const std::vector<uint8_t> image = read_file(scratch_.file("broken.bin"));
	const Block &b = block_named(facts_for(module), block);
	// at() throws on an image that is too short, where [] would read past its end.
	const uint8_t stored = image.at(b.checksum);
	const uint8_t expected = checksum_of(image, b.first, b.last);
	// Without a real difference between the two, the rest of the test would say nothing about
	// mismatches.
	ASSERT_NE(stored, expected);
	// The flag stays 1, which is what sets a broken block apart from an empty one.
	EXPECT_EQ(image.at(b.flag), 1);

	const CamhostResult text = run_camhost({ "check", module, "broken.bin" }, scratch_.path());
	EXPECT_EQ(text.status, 1) << text.err;
	char line[128];
	// The expected wording of the checksum line, with the covered range inclusive and both values
	// in hex and decimal.
	snprintf(line, sizeof(line),
		 "byte %zu over %zu-%zu: stored 0x%02x (%d), expected 0x%02x (%d)  MISMATCH",
		 b.checksum, b.first, b.last, stored, stored, expected, expected);
	// The newline before the name and the space after it find the line that starts with the block,
	// not a mention of it elsewhere.
	const size_t at = text.out.find("\n" + std::string(block) + " ");
	ASSERT_NE(at, std::string::npos) << text.out;
	// Cuts out that single line: from after the newline at "at" up to the next one. The status is
	// searched only there, so another block's status cannot satisfy the check.
	const std::string status_line =
		text.out.substr(at + 1, text.out.find('\n', at + 1) - at - 1);
	EXPECT_NE(status_line.find("checksum mismatch"), std::string::npos) << status_line;
	EXPECT_NE(text.out.find(line, at), std::string::npos) << line << "\n" << text.out;
	EXPECT_NE(text.out.find("not every block is valid"), std::string::npos);

	const CamhostResult js =
		run_camhost({ "check", module, "broken.bin", "--json" }, scratch_.path());
	EXPECT_EQ(js.status, 1);
	const json report = json::parse(js.out);
	EXPECT_FALSE(report["valid"].get<bool>());
	// The damage must stay within one block: the others still read "valid".
	for (const json &entry : report["blocks"]) {
		if (entry["name"] != block) {
			EXPECT_EQ(entry["status"], "valid") << entry["name"];
			continue;
		}
		EXPECT_EQ(entry["status"], "checksum mismatch");
		EXPECT_EQ(entry["checksum_stored"], stored);
		EXPECT_EQ(entry["checksum_expected"], expected);
	}
}

// --empty must clear the block from its flag through its checksum, both included, and leave the
// bytes outside it exactly as in the sample.
TEST_P(BrokenBlockTest, EmptyBlockHasNoFlagAndNoData)
{
	const auto [module, block] = GetParam();
	const CamhostResult built = run_camhost(
		{ "image", module, "--empty", block, "-o", "empty.bin" }, scratch_.path());
	ASSERT_EQ(built.status, 0) << built.err;
	const std::vector<uint8_t> image = read_file(scratch_.file("empty.bin"));
	const std::vector<uint8_t> sample = read_file(sample_image_path(module));
	const Block &b = block_named(facts_for(module), block);
	for (size_t k = 0; k < image.size(); k++) {
		if (k >= b.flag && k <= b.checksum)
			ASSERT_EQ(image[k], 0) << "byte " << k;
		else
			ASSERT_EQ(image[k], sample[k]) << "byte " << k;
	}

	const CamhostResult r =
		run_camhost({ "check", module, "empty.bin", "--json" }, scratch_.path());
	// An empty block is not a valid one, so the exit status is 1 here too, although no checksum is
	// wrong.
	EXPECT_EQ(r.status, 1);
	const json report = json::parse(r.out);
	for (const json &entry : report["blocks"])
		EXPECT_EQ(entry["status"], entry["name"] == block ? "empty" : "valid")
			<< entry["name"];
}

// Six modules, each paired with a different block. gtest accepts only letters, digits and
// underscores in the generated names, which these module and block names satisfy.
INSTANTIATE_TEST_SUITE_P(
	Blocks, BrokenBlockTest,
	::testing::Values(BrokenCase{ "quarv_imx486_ofilm_ii", "awb" },
			  BrokenCase{ "quarv_imx486_sunny_iii", "arcsoft" },
			  BrokenCase{ "quarv_imx376_ofilm_back_ii", "crosstalk" },
			  BrokenCase{ "quarv_imx376_sunny_back_iii", "af" },
			  BrokenCase{ "quarv_imx376_ofilm_front_ii", "lsc" },
			  BrokenCase{ "quarv_imx376_sunny_front_i", "module_info" }),
	[](const auto &info) { return std::string(info.param.module) + "_" + info.param.block; });

// Warnings are separate from validity: each block written here has a right flag and checksum, and
// its odd values are reported without changing its status.
TEST(CheckWarnings, ImplausibleValuesAreWarnedButStayValid)
{
	ScratchFolder scratch;
	// Chosen to trip the checks: macro below infinity, one ratio too low and one too high, and a
	// red gain that falls away from its centre, 2000 - 500 = 1500 at the lowest. Gb/Gr and the
	// other three channels are ordinary and must raise nothing.
	write_file(scratch.file("odd.json"), R"({
		"af": {"infinity": 600, "macro": 500},
		"awb": {"r_over_gr": 0.1, "b_over_gr": 4.5, "gb_over_gr": 1.0},
		"lsc": {"r": {"centre": 2000, "radial": -500},
			"gr": {"centre": 1024, "radial": 1000},
			"gb": {"centre": 1024, "radial": 1000},
			"b": {"centre": 1024, "radial": 1000}}
	})");
	ASSERT_EQ(run_camhost({ "image", "quarv_imx486_ofilm_ii", "--from", "odd.json", "-o",
				"odd.bin" },
			      scratch.path())
			  .status,
		  0);
	const std::vector<uint8_t> image = read_file(scratch.file("odd.bin"));
	EXPECT_EQ(be16_at(image, 90), 102); /* 0.1 x 1024, rounded */
	// 4.5 x 1024 is exactly 4608, so this ratio is reported back unchanged.
	EXPECT_EQ(be16_at(image, 92), 4608);

	const CamhostResult r =
		run_camhost({ "check", "quarv_imx486_ofilm_ii", "odd.bin" }, scratch.path());
	EXPECT_EQ(r.status, 1); /* the blocks left out are empty */
	EXPECT_NE(r.out.find("warning   macro code 500 is not above infinity code 600"),
		  std::string::npos)
		<< r.out;
	// The warning shows the stored value and not the one in the description: 102 / 1024 = 0.0996.
	EXPECT_NE(r.out.find("warning   R/Gr 0.0996 is outside 0.2 to 4.0"), std::string::npos)
		<< r.out;
	EXPECT_NE(r.out.find("warning   B/Gr 4.5000 is outside 0.2 to 4.0"), std::string::npos)
		<< r.out;
	EXPECT_EQ(r.out.find("Gb/Gr 1.0000 is outside"), std::string::npos);
	EXPECT_NE(r.out.find("warning   lsc r: centre 2000 is not the grid's minimum 1500"),
		  std::string::npos)
		<< r.out;
	// Green rises from its centre of 1024, so the centre is the minimum and no warning is due.
	EXPECT_EQ(r.out.find("lsc gr: centre"), std::string::npos);

	const json report =
		json::parse(run_camhost({ "check", "quarv_imx486_ofilm_ii", "odd.bin", "--json" },
					scratch.path())
				    .out);
	for (const json &b : report["blocks"]) {
		const std::string name = b["name"];
		// The three blocks the description names; the module's other blocks were never written and
		// must read "empty".
		const bool written = name == "af" || name == "awb" || name == "lsc";
		EXPECT_EQ(b["status"], written ? "valid" : "empty") << name;
	}
}

/* Every field of a description lands at its documented offset. */
TEST(ImageDescription, RearMainFieldsAtDocumentedOffsets)
{
	ScratchFolder scratch;
	// Forty-eight values from -24 to 23, so that both signs of the signed encoding are stored.
	std::string coefficients;
	for (int i = 0; i < 48; i++)
		coefficients += (i ? ", " : "") + std::to_string(i - 24);
	// Values are picked to tell bytes apart: 258, 772, 1286, 1800 and 2314 are 0x0102, 0x0304,
	// 0x0506, 0x0708 and 0x090a, so a swapped or shifted byte gives another number. Each lens
	// channel has its own centre, and only blue has a slope along x.
	write_file(scratch.file("d.json"), R"({
		"identity": {"module_id": 171, "year": 2021, "month": 11, "day": 30},
		"af": {"infinity": 258, "macro": 772, "down": 1286, "up": 1800, "up_down": 2314},
		"awb": {"r_over_gr": 0.5, "b_over_gr": 0.75, "gb_over_gr": 2.0, "gb_gr_form": 1},
		"lsc": {"r": {"centre": 1000}, "gr": {"centre": 2000}, "gb": {"centre": 3000},
			"b": {"centre": 4000, "x": 800}},
		"aec": {"brightness_ratio": 1024, "master_gain": 256, "master_linecount": 3000,
			"aux_gain": 512, "aux_linecount": 2500},
		"pdaf": {"version": 3, "width": 17, "height": 13, "left": {"centre": 500},
			 "right": {"centre": 700}, "extra": [11, 22, 33], "coefficients": [)" +
						   coefficients + R"(]},
		"arcsoft": {"sequence": {"start": 5, "step": 3}, "lead": 90}
	})");
	const CamhostResult r =
		run_camhost({ "image", "quarv_imx486_ofilm_ii", "--from", "d.json", "-o", "d.bin" },
			    scratch.path());
	ASSERT_EQ(r.status, 0) << r.err;
	const std::vector<uint8_t> image = read_file(scratch.file("d.bin"));
	ASSERT_EQ(image.size(), 7158u);
	// The rear identity belongs to no block, so byte 0 is not a flag and stays 0.
	EXPECT_EQ(image[0], 0);
	EXPECT_EQ(image[1], 171);
	// The year is stored as its distance from 2000: 2021 becomes 21.
	EXPECT_EQ(image[2], 21);
	EXPECT_EQ(image[3], 11);
	EXPECT_EQ(image[4], 30);
	EXPECT_EQ(be16_at(image, 68), 258);
	EXPECT_EQ(be16_at(image, 70), 772);
	EXPECT_EQ(be16_at(image, 76), 1286);
	EXPECT_EQ(be16_at(image, 78), 1800);
	EXPECT_EQ(be16_at(image, 80), 2314);
	EXPECT_EQ(image[88], 1);
	// Ratios x1024: 0.5 gives 512, 0.75 gives 768 and 2.0 gives 2048.
	EXPECT_EQ(be16_at(image, 90), 512);
	EXPECT_EQ(be16_at(image, 92), 768);
	EXPECT_EQ(be16_at(image, 94), 2048);
	EXPECT_EQ(be16_at(image, 135), 1000); /* point 0: R, Gr, Gb, B */
	EXPECT_EQ(be16_at(image, 137), 2000);
	EXPECT_EQ(be16_at(image, 139), 3000);
	EXPECT_EQ(be16_at(image, 141), 4000 - 800);		  /* column 0: x term -800 */
	// Point 220 is the last of the grid, and blue is 6 bytes into a point, so this reads byte 135
	// + 1760 + 6 = 1901.
	EXPECT_EQ(be16_at(image, 135 + 8 * 220 + 6), 4000 + 800); /* column 16 */
	EXPECT_EQ(be16_at(image, 3684), 1024);
	EXPECT_EQ(be16_at(image, 3686), 256);
	EXPECT_EQ(be16_at(image, 3688), 3000);
	EXPECT_EQ(be16_at(image, 3690), 512);
	EXPECT_EQ(be16_at(image, 3692), 2500);
	EXPECT_EQ(be16_at(image, 3700), 3);
	EXPECT_EQ(be16_at(image, 3702), 17);
	EXPECT_EQ(be16_at(image, 3704), 13);
	EXPECT_EQ(be16_at(image, 3706), 500);
	// A grid with only a centre is flat, so its last point equals its first. It ends at byte 4147,
	// right before the right-hand grid at 4148.
	EXPECT_EQ(be16_at(image, 3706 + 2 * 220), 500);
	EXPECT_EQ(be16_at(image, 4148), 700);
	EXPECT_EQ(be16_at(image, 4590), 11);
	EXPECT_EQ(be16_at(image, 4592), 22);
	EXPECT_EQ(be16_at(image, 4594), 33);
	EXPECT_EQ(be16_at(image, 4596), 0xffe8); /* -24, two's complement */
	// The last of the 48 coefficients, 47 - 24 = 23, at byte 4690.
	EXPECT_EQ(be16_at(image, 4596 + 2 * 47), 23);
	// The lead byte sits directly in front of the 2048 data bytes, which start at 4964.
	EXPECT_EQ(image[4963], 90);
	EXPECT_EQ(image[4964], 5);
	EXPECT_EQ(image[4965], 8);
	// The sequence wraps at 256: 5 + 3 x 2047 = 6146, which leaves 2 in a byte.
	EXPECT_EQ(image[4964 + 2047], uint8_t(5 + 3 * 2047));
	// The description fills all of this module's blocks, so every flag must be set and every
	// checksum right.
	for (const Block &b : facts_for("quarv_imx486_ofilm_ii").blocks) {
		EXPECT_EQ(image[b.flag], 1) << b.name;
		EXPECT_EQ(image[b.checksum], checksum_of(image, b.first, b.last)) << b.name;
	}
	/* Unnamed bytes inside the checksum ranges stay 0. */
	for (size_t k : { 67, 72, 73, 74, 75, 87, 89, 96, 101, 131, 134, 3683, 3694, 3699 })
		EXPECT_EQ(image[k], 0) << "byte " << k;
}

// The same idea for a front module and a rear auxiliary one, whose layouts differ from the rear
// main one. The second description names a single block, which also shows that the rest is left
// empty.
TEST(ImageDescription, FrontAndRearAuxiliaryFieldsAtDocumentedOffsets)
{
	ScratchFolder scratch;
	write_file(scratch.file("front.json"), R"({
		"identity": {"module_id": 7, "year": 2019, "month": 5, "day": 20, "extra": [1, 2, 3]},
		"awb": {"r_over_gr": 0.5, "b_over_gr": 0.25, "gb_over_gr": 1.5},
		"lsc": {"r": {"centre": 258}, "gr": {"centre": 772}, "gb": {"centre": 1286}, "b": {"centre": 1800}},
		"crosstalk": {"sequence": {"start": 200}}
	})");
	ASSERT_EQ(run_camhost({ "image", "quarv_imx376_sunny_front_i", "--from", "front.json", "-o",
				"f.bin" },
			      scratch.path())
			  .status,
		  0);
	const std::vector<uint8_t> front = read_file(scratch.file("f.bin"));
	ASSERT_EQ(front.size(), 6390u);
	EXPECT_EQ(front[0], 1); /* module information flag */
	EXPECT_EQ(front[1], 7);
	EXPECT_EQ(front[2], 19);
	EXPECT_EQ(front[5], 1);
	// The three extra bytes go to 5, 6 and 7, in the order of the list.
	EXPECT_EQ(front[7], 3);
	EXPECT_EQ(be16_at(front, 70), 512);
	EXPECT_EQ(be16_at(front, 72), 256);
	EXPECT_EQ(be16_at(front, 74), 1536);
	EXPECT_EQ(be16_at(front, 115), 258);
	EXPECT_EQ(be16_at(front, 117), 772);
	EXPECT_EQ(be16_at(front, 119), 1286);
	EXPECT_EQ(be16_at(front, 121), 1800);
	// Blue at the last grid point, byte 1881; with no slope given it equals the centre.
	EXPECT_EQ(be16_at(front, 115 + 8 * 220 + 6), 1800);
	EXPECT_EQ(front[1887], 200);
	// No step is given, so the sequence goes up by 1. Byte 559 of the run is 200 + 559 = 759,
	// which wraps to 247.
	EXPECT_EQ(front[2446], uint8_t(200 + 559));
	// The first byte after the crosstalk checksum at 2447, outside the block.
	EXPECT_EQ(front[2448], 0);
	for (const Block &b : facts_for("quarv_imx376_sunny_front_i").blocks)
		EXPECT_EQ(front[b.checksum], checksum_of(front, b.first, b.last)) << b.name;

	write_file(scratch.file("aux.json"),
		   R"({"crosstalk": {"sequence": {"start": 1, "step": 2}}})");
	ASSERT_EQ(run_camhost({ "image", "quarv_imx376_ofilm_back_ii", "--from", "aux.json", "-o",
				"a.bin" },
			      scratch.path())
			  .status,
		  0);
	const std::vector<uint8_t> aux = read_file(scratch.file("a.bin"));
	ASSERT_EQ(aux.size(), 7158u);
	EXPECT_EQ(aux[4962], 1);
	EXPECT_EQ(aux[4963], 1);
	// 1 + 2 x 559 = 1119 wraps to 95 in the last of the 560 bytes.
	EXPECT_EQ(aux[5522], uint8_t(1 + 2 * 559));
	EXPECT_EQ(aux[5523], checksum_of(aux, 4963, 5522));
	EXPECT_EQ(aux[66], 0); /* blocks left out stay empty */
	EXPECT_EQ(aux[82], 0);
}

/* A number the description cannot hold is echoed as written, with the file's name. */
TEST(ImageDescription, NumberErrorsEchoTheNumberAndNameTheFile)
{
	ScratchFolder scratch;
	// Limits follow from the storage. A year byte plus 2000 ends at 2255, and a ratio ends at
	// 65535 / 1024, about 63.999, so 64 no longer fits. 18446744073709551615 is 2^64 - 1, which
	// must not come back as -1, and 1e400 is beyond what a double can hold.
	const struct {
		const char *json;
		const char *message; /* after "camhost: n.json: " */
	} cases[] = {
		{ R"({"identity": {"module_id": 18446744073709551615, "year": 2019, "month": 1, "day": 1}})",
		  "identity.module_id: 18446744073709551615 is outside 0 to 255" },
		{ R"({"identity": {"module_id": 1e400, "year": 2019, "month": 1, "day": 1}})",
		  "the number 1e400 is too large for any field" },
		{ R"({"identity": {"module_id": -1, "year": 2019, "month": 1, "day": 1}})",
		  "identity.module_id: -1 is outside 0 to 255" },
		{ R"({"identity": {"module_id": 256, "year": 2019, "month": 1, "day": 1}})",
		  "identity.module_id: 256 is outside 0 to 255" },
		{ R"({"identity": {"module_id": 1.5, "year": 2019, "month": 1, "day": 1}})",
		  "identity.module_id: 1.5 is not an integer (expected an integer from 0 to 255)" },
		{ R"({"identity": {"module_id": "7", "year": 2019, "month": 1, "day": 1}})",
		  "identity.module_id: expected an integer from 0 to 255, found string" },
		{ R"({"identity": {"module_id": 7, "year": 1999, "month": 1, "day": 1}})",
		  "identity.year: 1999 is outside 2000 to 2255" },
		{ R"({"af": {"infinity": 65536, "macro": 600}})",
		  "af.infinity: 65536 is outside 0 to 65535" },
		{ R"({"awb": {"r_over_gr": 64, "b_over_gr": 0.5, "gb_over_gr": 1}})",
		  "awb.r_over_gr: 64 is outside 0 to 63.999 (a ratio is stored x1024 in 16 bits)" },
		{ R"({"awb": {"r_over_gr": -0.5, "b_over_gr": 0.5, "gb_over_gr": 1}})",
		  "awb.r_over_gr: -0.5 is outside 0 to 63.999 (a ratio is stored x1024 in 16 bits)" },
		{ R"({"arcsoft": {"seed": 4294967296}})",
		  "arcsoft.seed: 4294967296 is outside 0 to 4294967295" },
	};
	for (const auto &c : cases) {
		write_file(scratch.file("n.json"), std::string(c.json));
		const CamhostResult r = run_camhost({ "image", "quarv_imx486_ofilm_ii", "--from",
						      "n.json", "-o", "n.bin" },
						    scratch.path());
		EXPECT_EQ(r.status, 2) << c.json;
		EXPECT_EQ(r.err, std::string("camhost: n.json: ") + c.message + "\n") << c.json;
		// A refused description must leave no output file behind. All cases share one folder and
		// one name, so a file left by one would make the later ones fail as well.
		EXPECT_FALSE(std::filesystem::exists(scratch.file("n.bin"))) << c.json;
	}
}

/* The module key is read first: another module's description says whose it is. */
TEST(ImageDescription, AnotherModulesDescriptionSaysWhoseItIs)
{
	ScratchFolder scratch;
	const struct {
		// Raw JSON pasted into the description, with its own quotes, so that a case can also hold
		// a bare number such as 7.
		const char *module_key;
		const char *message;
	} cases[] = {
		{ R"("quarv_imx376_ofilm_front_ii")",
		  "module: this is a description of quarv_imx376_ofilm_front_ii (a front module), "
		  "not of quarv_imx486_ofilm_ii" },
		{ R"("quarv_imx999")",
		  "module: this is a description of \"quarv_imx999\", which is no known module, "
		  "not of quarv_imx486_ofilm_ii" },
		{ "7", "module: expected a module name, found 7" },
	};
	for (const auto &c : cases) {
		/* Front keys only: "module_info"-style identity extra and no af. */
		write_file(
			scratch.file("d.json"),
			std::string(R"({"module": )") + c.module_key +
				R"(, "identity": {"module_id": 1, "year": 2019, "month": 1, "day": 1, "extra": [1]}})");
		const CamhostResult r = run_camhost({ "image", "quarv_imx486_ofilm_ii", "--from",
						      "d.json", "-o", "d.bin" },
						    scratch.path());
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.err, std::string("camhost: d.json: ") + c.message + "\n");
	}
}

/* A date no calendar has is a plausibility warning; the blocks stay valid. */
TEST(CheckWarnings, ImpossibleManufacturingDate)
{
	ScratchFolder scratch;
	// Dates are printed as stored, padded to two digits. A bad month is reported alone, since no
	// day limit exists for it. 2019 and 2020 differ in 29 February, which covers the leap year.
	// Month 183 still fits its byte, so the image can be built.
	const struct {
		int year, month, day;
		const char *warning; /* nullptr: none */
	} cases[] = {
		{ 2019, 183, 5, "manufacturing date 2019-183-05: month 183 is outside 1 to 12" },
		{ 2019, 0, 5, "manufacturing date 2019-00-05: month 0 is outside 1 to 12" },
		{ 2019, 4, 31,
		  "manufacturing date 2019-04-31: day 31 is outside 1 to 30 for that month" },
		{ 2019, 2, 29,
		  "manufacturing date 2019-02-29: day 29 is outside 1 to 28 for that month" },
		{ 2020, 2, 29, nullptr },
		{ 2019, 12, 31, nullptr },
		{ 2019, 6, 0,
		  "manufacturing date 2019-06-00: day 0 is outside 1 to 30 for that month" },
	};
	// One module whose identity lies outside the blocks and one whose identity is part of a block,
	// as the warnings appear in different places of the report.
	for (const char *module : { "quarv_imx486_ofilm_ii", "quarv_imx376_sunny_front_i" }) {
		for (const auto &c : cases) {
			write_file(scratch.file("d.json"),
				   "{\"identity\": {\"module_id\": 3, \"year\": " +
					   std::to_string(c.year) +
					   ", \"month\": " + std::to_string(c.month) +
					   ", \"day\": " + std::to_string(c.day) + "}}");
			ASSERT_EQ(
				run_camhost({ "image", module, "--from", "d.json", "-o", "d.bin" },
					    scratch.path())
					.status,
				0);
			// The exit status is not looked at: the description holds only the identity, so other
			// blocks are empty whatever the date.
			const CamhostResult text =
				run_camhost({ "check", module, "d.bin" }, scratch.path());
			const json report = json::parse(
				run_camhost({ "check", module, "d.bin", "--json" }, scratch.path())
					.out);
			/* The identity bytes' own warnings, or their block's when they lie in one. */
			const char *in_block = facts_for(module).identity_block;
			// identity_block is null when the identity has no block of its own. Otherwise that
			// block is expected first in the report, which the check on its name confirms.
			const json &warnings = in_block ? report["blocks"][0]["warnings"]
							: report["identity"]["warnings"];
			if (in_block) {
				EXPECT_EQ(report["blocks"][0]["name"], in_block);
				EXPECT_EQ(report["blocks"][0]["status"], "valid");
			}
			if (c.warning) {
				// Compares the whole array, so a second warning beside the expected one fails too.
				EXPECT_EQ(warnings, json::array({ c.warning })) << module;
				EXPECT_NE(text.out.find(std::string("\n  warning   ") + c.warning +
							"\n"),
					  std::string::npos)
					<< text.out;
			} else {
				EXPECT_EQ(warnings, json::array()) << module << " " << c.month;
				EXPECT_EQ(text.out.find("manufacturing date"), std::string::npos)
					<< text.out;
			}
		}
	}
}

// what is a piece of the expected error message, and args is the command line after "camhost".
struct BadInput {
	const char *what;
	std::vector<std::string> args;
};

// Shows a failing case as the command line it ran.
void PrintTo(const BadInput &c, std::ostream *os)
{
	*os << "camhost";
	for (const std::string &arg : c.args)
		*os << " " << arg;
}

class BadInputTest : public ::testing::TestWithParam<BadInput>
{
};

/* One clear line on stderr, nothing on stdout, exit status 2. */
TEST_P(BadInputTest, OneErrorLineAndStatusTwo)
{
	ScratchFolder scratch;
	// The files are written afresh for each case, whether or not its arguments use them; the cases
	// refer to them by name, relative to the scratch folder.
	write_file(scratch.file("short.bin"), std::vector<uint8_t>(100, 0));
	// Cut off in the middle of an object, for the syntax error.
	write_file(scratch.file("broken.json"), "{\"awb\": {\"r_over_gr\": 0.6,");
	// "gb_ovr_gr" is misspelt on purpose: an unknown key must be refused and not passed over.
	write_file(scratch.file("typo.json"),
		   "{\"awb\": {\"r_over_gr\": 0.6, \"b_over_gr\": 0.6, \"gb_ovr_gr\": 1}}");
	// Well-formed JSON, but its block does not exist in the front module it is used with.
	write_file(scratch.file("wrong_kind.json"), "{\"aec\": {}}");
	std::vector<uint8_t> rear_short = read_file(sample_image_path("quarv_imx486_ofilm_ii"));
	// 158 bytes fewer than the 7158 that the rear read map asks for.
	rear_short.resize(7000);
	write_file(scratch.file("rear_short.bin"), rear_short);

	const CamhostResult r = run_camhost(GetParam().args, scratch.path());
	EXPECT_EQ(r.status, 2) << r.err << r.out;
	EXPECT_TRUE(r.out.empty()) << r.out;
	// back() on an empty string is undefined, so this has to stop the test before the checks
	// below.
	ASSERT_FALSE(r.err.empty());
	// One newline in all, and the next check puts it at the very end: together they mean exactly
	// one complete line.
	EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
	EXPECT_EQ(r.err.back(), '\n');
	// rfind with position 0 can match only at the start, so this tests for a prefix.
	EXPECT_EQ(r.err.rfind("camhost: ", 0), 0u) << r.err;
	EXPECT_NE(r.err.find(GetParam().what), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
	Commands, BadInputTest,
	::testing::Values(
		BadInput{ "unknown module \"quarv_nope\"", { "check", "quarv_nope", "short.bin" } },
		BadInput{ "cannot read missing.bin: No such file or directory",
			  { "check", "quarv_imx486_ofilm_ii", "missing.bin" } },
		BadInput{ "short.bin has 100 bytes; a front image has 6390",
			  { "check", "quarv_imx376_ofilm_front_ii", "short.bin" } },
		BadInput{ "malformed JSON",
			  { "image", "quarv_imx486_ofilm_ii", "--from", "broken.json", "-o",
			    "x.bin" } },
		BadInput{ "unknown key \"gb_ovr_gr\"",
			  { "image", "quarv_imx486_ofilm_ii", "--from", "typo.json", "-o",
			    "x.bin" } },
		BadInput{ "unknown key \"aec\"",
			  { "image", "quarv_imx376_ofilm_front_ii", "--from", "wrong_kind.json",
			    "-o", "x.bin" } },
		BadInput{ "cannot read none.json: No such file or directory",
			  { "image", "quarv_imx486_ofilm_ii", "--from", "none.json", "-o",
			    "x.bin" } },
		BadInput{ "unknown block \"nosuch\"",
			  { "image", "quarv_imx486_ofilm_ii", "--empty", "nosuch", "-o", "x.bin" } },
		BadInput{ "unknown block \"arcsoft\"",
			  { "image", "quarv_imx376_ofilm_front_ii", "--break", "arcsoft", "-o",
			    "x.bin" } },
		BadInput{ "unknown module", { "run", "quarv_nope" } },
		BadInput{ "has 7000 bytes; the read map asks for 7158 bytes from address 0",
			  { "run", "quarv_imx486_ofilm_ii", "--image", "rear_short.bin" } },
		BadInput{ "cannot read image missing.bin: No such file or directory",
			  { "run", "quarv_imx486_ofilm_ii", "--image", "missing.bin" } },
		BadInput{ "expected KEY=VALUE",
			  { "run", "quarv_imx486_ofilm_ii", "--prop", "novalue" } },
		BadInput{ "cannot load actuator library",
			  { "run", "quarv_imx486_ofilm_ii", "--actuator", "nosuch" } },
		BadInput{ "cannot load",
			  { "run", "quarv_imx486_ofilm_ii", "--lib-dir", "no-such-dir" } },
		BadInput{ "cannot load actuator library", { "actuator", "nosuch" } },
		BadInput{
			"unknown command \"frobnicate\" (commands: run, image, lot, limits, schema, "
			"describe, check, fields, modules, actuator, history)",
			{ "frobnicate" } },
		BadInput{ "A subcommand is required", {} }),
	[](const auto &info) {
		// The index keeps the names unique, since many cases share a command. Options and file
		// names are skipped because gtest allows no dashes or dots. The first word that passes is
		// the command itself, as in "0_check", and the case without arguments is named by its
		// index alone.
		std::string name = std::to_string(info.index);
		for (const std::string &arg : info.param.args)
			if (!arg.empty() && arg[0] != '-' && arg.find('.') == std::string::npos)
				return name + "_" + arg;
		return name;
	});

} // namespace
} // namespace camtest
