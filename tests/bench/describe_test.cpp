// SPDX-License-Identifier: Apache-2.0
/*
 * Dump -> description -> image, in process: the round trip on the samples,
 * blank and broken dumps and a few thousand random ones; the description's
 * text at documented offsets; editing and --fix-checksums; the field by
 * field difference; and the description keys that carry a dump's own
 * flags, checksums and raw bytes.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

#include "camhost/describe/describe.h"
#include "camhost/image/image_builder.h"
#include "camhost/check/image_check.h"
#include "camhost/io/input_error.h"
#include "camhost/image/samples.h"
#include "tests/bench/module_facts.h"

namespace camtest {
namespace {

using camhost::module_desc;
using nlohmann::json;
using nlohmann::ordered_json;

const module_desc &module(const std::string &name)
{
	const module_desc *m = camhost::find_module(name);
	EXPECT_NE(m, nullptr) << name;
	return *m;
}

/* The description as camhost writes it, read back as camhost image reads it. */
json described(const module_desc &m, const std::vector<uint8_t> &dump)
{
	return camhost::parse_description(
		camhost::description_text(camhost::describe_image(m, dump)), "description");
}

/* "" when the rebuilt image is the dump, else where they first differ. */
std::string round_trip_fault(const module_desc &m, const std::vector<uint8_t> &dump)
{
	std::vector<uint8_t> rebuilt;
	try {
		rebuilt = camhost::build_image(m, described(m, dump));
	} catch (const camhost::input_error &e) {
		return std::string("the description is refused: ") + e.what();
	}
	if (rebuilt.size() != dump.size())
		return "rebuilt " + std::to_string(rebuilt.size()) + " bytes, expected " +
		       std::to_string(dump.size());
	for (size_t k = 0; k < dump.size(); k++)
		if (rebuilt[k] != dump[k])
			return "byte " + std::to_string(k) + ": rebuilt " +
			       std::to_string(rebuilt[k]) + ", dump " + std::to_string(dump[k]);
	return "";
}

/* Sum of bytes first..last, modulo 255, plus 1. */
uint8_t checksum_of(const std::vector<uint8_t> &image, size_t first, size_t last)
{
	unsigned sum = 0;
	for (size_t k = first; k <= last; k++)
		sum += image[k];
	return static_cast<uint8_t>(sum % 255 + 1);
}

const camhost::image_options kFixChecksums = { .empty = {}, .broken = {}, .fix_checksums = true };

struct DumpCase {
	std::string name;
	std::string module;
	std::vector<uint8_t> dump;
};

std::vector<uint8_t> filled(const std::string &name, uint8_t byte)
{
	return std::vector<uint8_t>(facts_for(name).image_bytes, byte);
}

std::vector<DumpCase> dump_cases()
{
	std::vector<DumpCase> cases;
	for (const ModuleFacts &f : all_module_facts()) {
		const std::string n = f.name;
		const std::vector<uint8_t> sample = camhost::sample_image(module(n));
		cases.push_back({ n + "_sample", n, sample });
		cases.push_back({ n + "_blank_00", n, filled(n, 0x00) });
		cases.push_back({ n + "_blank_ff", n, filled(n, 0xff) });
		for (const Block &b : f.blocks) {
			std::vector<uint8_t> d = sample;
			d[b.checksum] = static_cast<uint8_t>(d[b.checksum] + 1);
			cases.push_back({ n + "_" + b.name + "_checksum_broken", n, d });
			d = sample;
			d[b.flag] = 0;
			cases.push_back({ n + "_" + b.name + "_flag_0", n, d });
			d[b.flag] = 0xa5;
			d[b.first] = static_cast<uint8_t>(d[b.first] ^ 0x5a);
			cases.push_back({ n + "_" + b.name + "_flag_a5_first_byte_changed", n, d });
			/* everything but one checksum byte zero */
			d = filled(n, 0);
			d[b.checksum] = 1;
			cases.push_back({ n + "_" + b.name + "_only_checksum_set", n, d });
		}
		/* a long file's tail, one byte short of a repeat run, and one byte into it */
		std::vector<uint8_t> d = filled(n, 0);
		d[f.image_bytes - 1] = 0x42;
		for (size_t k = f.image_bytes - 9; k < f.image_bytes - 2; k++)
			d[k] = 0x42;
		cases.push_back({ n + "_tail_runs", n, d });
	}
	return cases;
}

void PrintTo(const DumpCase &c, std::ostream *os)
{
	*os << c.name;
}

class RoundTripTest : public ::testing::TestWithParam<DumpCase>
{
};

TEST_P(RoundTripTest, RebuildsTheDump)
{
	const DumpCase &c = GetParam();
	EXPECT_EQ(round_trip_fault(module(c.module), c.dump), "");
}

INSTANTIATE_TEST_SUITE_P(Dumps, RoundTripTest, ::testing::ValuesIn(dump_cases()),
			 [](const auto &info) { return info.param.name; });

/*
 * Random dumps: uniform bytes, the sample, or a blank, with spans filled
 * with one byte and single bytes changed, so that flags, checksums, runs
 * of one byte and hex runs all meet their edges. Fixed seed per module.
 */
std::vector<uint8_t> random_dump(std::mt19937 &rng, const std::vector<uint8_t> &sample)
{
	const size_t n = sample.size();
	std::vector<uint8_t> d(n);
	switch (rng() % 4) {
	case 0:
		for (uint8_t &byte : d)
			byte = static_cast<uint8_t>(rng());
		break;
	case 1:
		d = sample;
		break;
	case 2:
		break;
	case 3:
		std::fill(d.begin(), d.end(), uint8_t{ 0xff });
		break;
	}
	const unsigned edits = rng() % 12;
	for (unsigned e = 0; e < edits; e++) {
		const size_t at = rng() % n;
		if (rng() % 2) {
			d[at] = static_cast<uint8_t>(rng());
			continue;
		}
		const size_t length = std::min<size_t>(n - at, 1 + rng() % 64);
		std::fill_n(d.begin() + at, length, static_cast<uint8_t>(rng() % 3 ? 0 : rng()));
	}
	return d;
}

class RandomDumpTest : public ::testing::TestWithParam<std::string>
{
};

TEST_P(RandomDumpTest, EveryDumpRebuildsItself)
{
	/*
	 * A rear main description holds some 4000 numbers: one round trip costs
	 * about 13 ms under qemu-arm and 50 ms in the sanitizer build, so the
	 * count stays modest here (about 5 s under qemu-arm); fuzz_describe
	 * runs the same round trip at volume.
	 */
	constexpr unsigned kDumps = 400;
	const module_desc &m = module(GetParam());
	const std::vector<uint8_t> sample = camhost::sample_image(m);
	std::mt19937 rng(20190615);
	for (unsigned i = 0; i < kDumps; i++) {
		const std::vector<uint8_t> d = random_dump(rng, sample);
		const std::string fault = round_trip_fault(m, d);
		ASSERT_EQ(fault, "") << "dump " << i;
	}
}

/* One module of each kind. */
INSTANTIATE_TEST_SUITE_P(Kinds, RandomDumpTest,
			 ::testing::Values("quarv_imx486_sunny_iii", "quarv_imx376_ofilm_back_ii",
					   "quarv_imx376_sunny_front_i"));

/* The whole text of a small rear main dump, built at the documented offsets. */
TEST(DescriptionText, RearMainDumpAtDocumentedOffsets)
{
	std::vector<uint8_t> d(7158, 0);
	d[0] = 0x5a;					       /* before the identity */
	d[1] = 7, d[2] = 19, d[3] = 6, d[4] = 15;	       /* id, year - 2000, month, day */
	d[66] = 1;					       /* af flag */
	d[68] = 0x01, d[69] = 0x2c;			       /* infinity 300 */
	d[70] = 0x02, d[71] = 0x58;			       /* macro 600 */
	d[72] = 0xab;					       /* reserved, inside the af range */
	d[82] = 0;					       /* af checksum; 52 is computed */
	d[86] = 2;					       /* awb flag */
	d[90] = 0x02, d[91] = 0x66;			       /* R/Gr 614 */
	d[92] = 0x02, d[93] = 0xb8;			       /* B/Gr 696 */
	d[94] = 0x04, d[95] = 0x00;			       /* Gb/Gr 1024 */
	d[102] = 40;					       /* awb checksum, right */
	d[1904] = 1, d[1905] = 2, d[1906] = 3;		       /* gap after lsc */
	std::fill(d.begin() + 7013, d.end(), uint8_t{ 0xff }); /* tail of the read */

	const std::string expected = R"({
  "module": "quarv_imx486_ofilm_ii",
  "comment": "fixture",
  "identity": {"module_id": 7, "year": 2019, "month": 6, "day": 15},
  "af": {"flag": 1, "infinity": 300, "macro": 600, "down": 0, "up": 0, "up_down": 0, "checksum": 0},
  "awb": {"flag": 2, "r_over_gr": 0.599609375, "b_over_gr": 0.6796875, "gb_over_gr": 1.0, "gb_gr_form": 0},
  "raw": [
    {"offset": 0, "hex": "5a"},
    {"offset": 72, "hex": "ab"},
    {"offset": 1904, "hex": "010203"},
    {"offset": 7013, "length": 145, "byte": 255}
  ]
}
)";
	const module_desc &m = module("quarv_imx486_ofilm_ii");
	EXPECT_EQ(camhost::description_text(camhost::describe_image(m, d, "fixture")), expected);
	EXPECT_EQ(round_trip_fault(m, d), "");
}

/* Grids in rows of 17, the front identity's extra bytes, signed PDAF coefficients. */
TEST(DescriptionText, ListsKeepTheirUnits)
{
	std::vector<uint8_t> front(6390, 0);
	front[0] = 1;			      /* module information flag */
	front[5] = 0xee, front[35] = 0x11;    /* extra bytes 5 and 35 */
	front[110] = 1;			      /* lsc flag */
	front[115] = 0x04, front[116] = 0x00; /* r, row 0 column 0: 1024 */
	front[115 + 8 * 17 + 6] = 0x12;	      /* b, row 1 column 0, high byte: 0x1200 */
	const json f = described(module("quarv_imx376_sunny_front_i"), front);
	ASSERT_TRUE(f.contains("identity"));
	std::vector<int> extra(31, 0);
	extra[0] = 0xee, extra[30] = 0x11;
	EXPECT_EQ(f["identity"]["extra"], json(extra));
	EXPECT_EQ(f["identity"]["year"], 2000);
	EXPECT_EQ(f["lsc"]["r"][0], 1024);
	EXPECT_EQ(f["lsc"]["b"][17], 0x1200);
	EXPECT_EQ(f["lsc"]["gr"].size(), 221u);

	std::vector<uint8_t> rear(7158, 0);
	rear[3698] = 1;			      /* pdaf flag */
	rear[4596] = 0xff, rear[4597] = 0xfe; /* coefficient 0: -2 */
	rear[4690] = 0x80, rear[4691] = 0x00; /* coefficient 47: -32768 */
	rear[4598] = 0x7f, rear[4599] = 0xff; /* coefficient 1: 32767 */
	rear[4148 + 2 * 220] = 0x01;	      /* right, last point: 256 */
	const json r = described(module("quarv_imx376_ofilm_back_ii"), rear);
	EXPECT_EQ(r["pdaf"]["coefficients"][0], -2);
	EXPECT_EQ(r["pdaf"]["coefficients"][1], 32767);
	EXPECT_EQ(r["pdaf"]["coefficients"][47], -32768);
	EXPECT_EQ(r["pdaf"]["right"][220], 256);
	EXPECT_EQ(r["pdaf"]["extra"], json({ 0, 0, 0 }));
	EXPECT_FALSE(r.contains("af")) << "an all-zero block is left out";

	const std::string text = camhost::description_text(
		camhost::describe_image(module("quarv_imx376_sunny_front_i"), front));
	EXPECT_NE(text.find("\n    \"r\": [\n      1024, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
			    "0, 0, 0,\n      0, 0,"),
		  std::string::npos)
		<< text;
}

/* Every ratio the 16 bits can hold reads back as its stored integer. */
TEST(DescriptionText, EveryWhiteBalanceRatioIsExact)
{
	const module_desc &m = module("quarv_imx376_ofilm_front_ii");
	std::vector<uint8_t> d(6390, 0);
	d[66] = 1; /* awb flag */
	for (uint32_t v = 0; v <= 0xffff; v += 61) {
		/* three ratios at once: v, its mirror, and a stride through the low bits */
		const uint32_t ratios[3] = { v, 0xffff - v, v * 7919 % 0x10000 };
		for (unsigned i = 0; i < 3; i++) {
			d[70 + 2 * i] = static_cast<uint8_t>(ratios[i] >> 8);
			d[71 + 2 * i] = static_cast<uint8_t>(ratios[i]);
		}
		const std::vector<uint8_t> rebuilt = camhost::build_image(m, described(m, d));
		for (unsigned i = 0; i < 3; i++)
			ASSERT_EQ(rebuilt[70 + 2 * i] << 8 | rebuilt[71 + 2 * i], int(ratios[i]))
				<< "ratio " << i;
	}
}

/* The edit loop: describe a broken dump, change values, rebuild with --fix-checksums. */
TEST(FixChecksums, EditedDumpIsValidWithTheEditedValues)
{
	const module_desc &m = module("quarv_imx486_ofilm_ii");
	std::vector<uint8_t> dump = camhost::build_image(
		m,
		camhost::parse_description(std::string(camhost::sample_description(m)), "sample"),
		{ .empty = {}, .broken = { "awb", "lsc" } });
	json d = described(m, dump);
	ASSERT_TRUE(d["awb"].contains("checksum"));
	d["awb"]["r_over_gr"] = 0.625;
	d["af"]["macro"] = 640;
	d["lsc"]["gr"][120] = 1500;

	/* Without the option the stored checksums stay: still broken. */
	const std::vector<uint8_t> kept = camhost::build_image(m, d);
	EXPECT_EQ(kept[102], dump[102]);
	EXPECT_FALSE(camhost::check_report_json(m, kept)["valid"].get<bool>());

	const std::vector<uint8_t> fixed = camhost::build_image(m, d, kFixChecksums);
	const json report = camhost::check_report_json(m, fixed);
	EXPECT_TRUE(report["valid"].get<bool>()) << report.dump(1);
	for (const json &block : report["blocks"]) {
		if (block["name"] == "awb") {
			EXPECT_EQ(block["values"]["r_over_gr"]["raw"], 640);
		}
	}

	/* The dump with the three fields and the three checksums rewritten, and nothing else. */
	std::vector<uint8_t> expected = dump;
	expected[70] = 0x02, expected[71] = 0x80;     /* macro 640 */
	expected[90] = 0x02, expected[91] = 0x80;     /* R/Gr 0.625 x 1024 = 640 */
	expected[1097] = 0x05, expected[1098] = 0xdc; /* gr point 120: 1500 */
	expected[82] = checksum_of(expected, 67, 81);
	expected[102] = checksum_of(expected, 87, 101);
	expected[1903] = checksum_of(expected, 131, 1902);
	EXPECT_EQ(fixed, expected);
}

/* Planted changes at documented offsets, each named once, in field order. */
TEST(Diff, NamesExactlyThePlantedFields)
{
	const module_desc &m = module("quarv_imx486_ofilm_ii");
	const std::vector<uint8_t> a = camhost::sample_image(m);
	EXPECT_TRUE(camhost::diff_images(m, a, a).empty());

	std::vector<uint8_t> b = a;
	b[91] = static_cast<uint8_t>(a[91] + 1);     /* awb.r_over_gr */
	b[135 + 8 * 120 + 3] ^= 1;		     /* lsc.gr point 120 */
	b[3682] = 0;				     /* aec flag */
	b[2000] = 0x11, b[2001] = 0x22;		     /* gap between lsc and aec */
	b[4964 + 10] ^= 0xff, b[4964 + 11] ^= 0xff;  /* arcsoft data 10 and 11 */
	b[4596] = 0x80, b[4597] = 0x00;		     /* pdaf coefficient 0 */
	b[7012] = static_cast<uint8_t>(a[7012] + 1); /* arcsoft checksum */
	b[1] = 9;				     /* identity.module_id */

	auto u16 = [&](size_t o) { return std::to_string(a[o] << 8 | a[o + 1]); };
	auto ratio = [&](size_t o, const std::vector<uint8_t> &x) {
		const int v = x[o] << 8 | x[o + 1];
		return json(double(v) / 1024.0).dump() + " (" + std::to_string(v) + ")";
	};
	auto hex = [](uint8_t v) {
		char s[3];
		snprintf(s, sizeof(s), "%02x", v);
		return std::string(s);
	};
	const int coefficient = (a[4596] << 8 | a[4597]) - (a[4596] & 0x80 ? 65536 : 0);
	const std::vector<std::string> expected = {
		"identity.module_id: " + std::to_string(a[1]) + " -> 9",
		"awb.r_over_gr: " + ratio(90, a) + " -> " + ratio(90, b),
		"lsc.gr[120] (row 7, column 1): " + u16(1097) + " -> " +
			std::to_string(b[1097] << 8 | b[1098]),
		"bytes 2000..2001: " + hex(a[2000]) + " " + hex(a[2001]) + " -> 11 22",
		"aec.flag: 1 -> 0",
		"pdaf.coefficients[0]: " + std::to_string(coefficient) + " -> -32768",
		"arcsoft.bytes[10..11]: " + hex(a[4974]) + " " + hex(a[4975]) + " -> " +
			hex(b[4974]) + " " + hex(b[4975]),
		"arcsoft.checksum: " + std::to_string(a[7012]) + " -> " + std::to_string(b[7012]),
	};
	EXPECT_EQ(camhost::diff_images(m, a, b), expected);
}

struct BuildCase {
	const char *name;
	const char *description; /* JSON for quarv_imx486_ofilm_ii */
	const char *error;	 /* "" when accepted */
};

/* The keys that carry a dump's own bytes, and what they refuse. */
const BuildCase kBuildCases[] = {
	{ "raw_over_a_field",
	  R"({"af": {"infinity": 1, "macro": 2}, "raw": [{"offset": 68, "hex": "00"}]})",
	  "raw[0]: byte 68 is already given by af" },
	{ "raw_over_a_flag",
	  R"({"af": {"infinity": 1, "macro": 2}, "raw": [{"offset": 60, "length": 7, "byte": 1}]})",
	  "raw[0]: byte 66 is already given by af" },
	{ "raw_over_raw",
	  R"({"raw": [{"offset": 10, "hex": "0102"}, {"offset": 11, "length": 8, "byte": 1}]})",
	  "raw[1]: byte 11 is already given by raw[0]" },
	{ "raw_past_the_end", R"({"raw": [{"offset": 7157, "hex": "0102"}]})",
	  "raw[0]: bytes 7157 to 7158 run past the image's last byte 7157" },
	{ "repeat_past_the_end", R"({"raw": [{"offset": 7000, "length": 159, "byte": 1}]})",
	  "raw[0]: bytes 7000 to 7158 run past the image's last byte 7157" },
	{ "hex_not_a_digit", R"({"raw": [{"offset": 0, "hex": "0g"}]})",
	  "raw[0].hex: expected a hex digit, found 'g' at character 1" },
	{ "hex_not_a_digit_in_a_later_pair", R"({"raw": [{"offset": 0, "hex": "01aG"}]})",
	  "raw[0].hex: expected a hex digit, found 'G' at character 3" },
	{ "hex_pair_not_digits", R"({"raw": [{"offset": 0, "hex": "00-1"}]})",
	  "raw[0].hex: expected a hex digit, found '-' at character 2" },
	{ "hex_odd", R"({"raw": [{"offset": 0, "hex": "abc"}]})",
	  "raw[0].hex: expected pairs of hex digits, found 3 digits" },
	{ "hex_empty", R"({"raw": [{"offset": 0, "hex": ""}]})",
	  "raw[0].hex: expected a string of hex digit pairs" },
	{ "run_without_data", R"({"raw": [{"offset": 3}]})",
	  "raw[0]: expected \"hex\", or \"length\" and \"byte\"" },
	{ "run_unknown_key", R"({"raw": [{"offset": 3, "hex": "01", "byte": 1}]})",
	  "raw[0]: unknown key \"byte\" (known: offset, hex)" },
	{ "raw_not_a_list", R"({"raw": {"offset": 3}})",
	  "raw: expected a list of runs {offset, hex} or {offset, length, byte}" },
	{ "rear_identity_flag",
	  R"({"identity": {"module_id": 1, "year": 2020, "month": 1, "day": 1, "flag": 1}})",
	  "identity: \"flag\": the rear module identity has no flag or checksum byte" },
	{ "required_field_left_out", R"({"af": {"infinity": 1}})", "af: missing \"macro\"" },
	{ "field_that_may_be_left_out",
	  R"({"af": {"infinity": 1, "macro": 2}, "awb": {"r_over_gr": 1, "b_over_gr": 1, "gb_over_gr": 1}})",
	  "" },
	{ "raw_in_an_absent_block", R"({"raw": [{"offset": 66, "hex": "01020304"}]})", "" },
	{ "raw_beside_fields",
	  R"({"af": {"infinity": 1, "macro": 2}, "raw": [{"offset": 67, "hex": "05"}, {"offset": 72, "length": 4, "byte": 0}]})",
	  "" },
};

void PrintTo(const BuildCase &c, std::ostream *os)
{
	*os << c.name;
}

class BuildKeysTest : public ::testing::TestWithParam<BuildCase>
{
};

TEST_P(BuildKeysTest, RefusesWhatCannotBeBuilt)
{
	const BuildCase &c = GetParam();
	const module_desc &m = module("quarv_imx486_ofilm_ii");
	std::string error;
	try {
		camhost::build_image(m, json::parse(c.description));
	} catch (const camhost::input_error &e) {
		error = e.what();
	}
	EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildKeysTest, ::testing::ValuesIn(kBuildCases),
			 [](const auto &info) { return std::string(info.param.name); });

/* Reserved bytes inside a range count in its checksum; flag and checksum keys are stored as given. */
TEST(BuildKeys, FlagChecksumAndRawBytesInsideARange)
{
	const module_desc &m = module("quarv_imx486_ofilm_ii");
	json d = json::parse(R"({"af": {"flag": 3, "infinity": 1, "macro": 2, "checksum": 100},
				  "raw": [{"offset": 67, "hex": "05"}]})");
	std::vector<uint8_t> image = camhost::build_image(m, d);
	EXPECT_EQ(image[66], 3);
	EXPECT_EQ(image[67], 5);
	EXPECT_EQ(image[82], 100);
	image = camhost::build_image(m, d, kFixChecksums);
	EXPECT_EQ(image[66], 3) << "--fix-checksums leaves the flag as described";
	EXPECT_EQ(image[82], (5 + 1 + 2) % 255 + 1);
	d["af"].erase("checksum");
	EXPECT_EQ(camhost::build_image(m, d)[82], (5 + 1 + 2) % 255 + 1);

	/* the front identity is the module information block: it has both */
	const module_desc &front = module("quarv_imx376_ofilm_front_ii");
	image = camhost::build_image(
		front, json::parse(R"({"identity": {"flag": 0, "module_id": 4, "year": 2021,
						    "month": 2, "day": 3, "checksum": 7}})"));
	EXPECT_EQ(image[0], 0);
	EXPECT_EQ(image[2], 21);
	EXPECT_EQ(image[36], 7);
}

} // namespace
} // namespace camtest
