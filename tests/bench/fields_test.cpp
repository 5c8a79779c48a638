// SPDX-License-Identifier: Apache-2.0
/*
 * camhost fields as a separate process: every scalar field it lists is
 * where describe reads it, a few fields of each family at their documented
 * offsets (module_facts.h and the module fixtures, as literals), the whole
 * text listing of the front module, and an unknown module refused.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/bench/camhost_runner.h"
#include "tests/bench/module_facts.h"

namespace camtest {
namespace {

using nlohmann::json;

// Runs "camhost fields MODULE --json" in cwd and parses what it prints. The checks are EXPECT,
// since a function that returns a value cannot use ASSERT. After a failed run the parse is still
// tried, and on output that is not JSON it throws, which gtest reports as a failure of the calling
// test.
json listed_fields(const std::string &module, const std::string &cwd)
{
	const CamhostResult r = run_camhost({ "fields", module, "--json" }, cwd);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	return json::parse(r.out);
}

/* The description of a dump, without the comment that names its file. */
json description_of(const std::string &module, const std::string &file, const std::string &cwd)
{
	const CamhostResult r = run_camhost({ "describe", module, file }, cwd);
	EXPECT_EQ(r.status, 0) << r.err;
	json d = json::parse(r.out);
	// Two descriptions of different files are compared with ==, so the one key that depends on the
	// file's name has to go first.
	d.erase("comment");
	return d;
}

/*
 * A new stored value: every byte changes, and a 16-bit value read in the
 * wrong byte order would not give it.
 */
uint32_t changed(uint32_t raw, uint32_t size)
{
	// One byte gets its lowest bit flipped, so a flag of 1 becomes 0. Two bytes get the top bit of
	// the high byte and the lowest bit of the low byte flipped: 0x0258 becomes 0x8259, which read
	// the wrong way round would be 0x5982.
	return size == 1 ? raw ^ 0x01 : raw ^ 0x8001;
}

/* The stored value in the description's units, from the listed encoding and scale. */
json physical(const json &field, uint32_t raw)
{
	// Two's complement by hand: a signed raw value from 0x8000 up stands for itself minus 65536,
	// so 0xffe8 (65512) gives -24. int64_t holds both the signed and the unsigned reading without
	// wrapping.
	const int64_t value = field["encoding"] == "be16_signed" && raw >= 0x8000
				      ? int64_t(raw) - 0x10000
				      : int64_t(raw);
	const uint32_t divide = field["scale"]["divide"];
	const int32_t add = field["scale"]["add"];
	// Only a scaled field becomes a floating-point number: raw 512 with divide 1024 gives 0.5.
	// Dividing by 1024 is exact in binary, so the result can be compared with == as long as
	// describe prints enough digits.
	if (divide != 1)
		return double(value) / divide + add;
	// Unscaled fields stay integers; a year byte of 21 with add 2000 gives 2021.
	return value + add;
}

// The parameter is a module name. gtest builds a new fixture object for each test, so the modules
// do not share a scratch folder.
class FieldsRoundTripTest : public ::testing::TestWithParam<std::string>
{
protected:
	ScratchFolder scratch_;
};

/*
 * Each scalar field written anew at its listed offset, the checksum of its
 * block (module_facts.h) made right again: the description differs from
 * the sample's in that value alone. A flag or checksum byte shows as the
 * block's "flag" or "checksum" key.
 */
TEST_P(FieldsRoundTripTest, EveryScalarFieldIsWhereDescribeReadsIt)
{
	const std::string module = GetParam();
	const ModuleFacts &facts = facts_for(module);
	const std::vector<uint8_t> sample = read_file(sample_image_path(module));
	// The offsets used below index into copies of this sample, so a sample of the wrong size ends
	// the test here.
	ASSERT_EQ(sample.size(), facts.image_bytes);
	// The reference description. Each round of the loop copies it and changes one value in the
	// copy.
	const json before = description_of(module, sample_image_path(module), scratch_.path());

	unsigned tried = 0;
	// The list is returned by value; the range-for keeps that temporary alive until the loop ends.
	for (const json &field : listed_fields(module, scratch_.path())) {
		// Tables and byte runs, such as a gain grid with count 221, are skipped. Their places are
		// checked against literals in DocumentedFieldsOfEachFamily.
		if (field["count"] != 1)
			continue;
		const std::string name = field["name"];
		SCOPED_TRACE(name);
		// A listed name is the path into the description: "awb.r_over_gr" is split into key "awb"
		// and leaf "r_over_gr", read as description["awb"]["r_over_gr"].
		const size_t dot = name.find('.');
		const std::string key = name.substr(0, dot);
		const std::string leaf = name.substr(dot + 1);
		const uint32_t offset = field["offset"];
		const uint32_t size = field["size"];
		ASSERT_TRUE(size == 1 || size == 2);
		// Must come before the reads and writes below, which index the vector without a bounds
		// check.
		ASSERT_LE(offset + size, sample.size());

		// Starts again from the untouched sample, so changes from earlier rounds do not add up.
		std::vector<uint8_t> image = sample;
		const uint32_t raw = size == 1 ? image[offset] : be16_at(image, offset);
		const uint32_t now = changed(raw, size);
		if (size == 1) {
			image[offset] = static_cast<uint8_t>(now);
		} else {
			// High byte first, the order in which be16_at reads it back.
			image[offset] = static_cast<uint8_t>(now >> 8);
			image[offset + 1] = static_cast<uint8_t>(now);
		}
		// A field outside any block has no checksum to mend. The checksum field itself is left
		// alone, because sealing the block again would overwrite the very byte under test.
		if (!field["block"].is_null() && leaf != "checksum") {
			// Looked up by the field's "block", not by the key from its name: the front module's
			// identity fields lie in the block "module_info".
			const Block &b = block_named(facts, field["block"].get<std::string>());
			image[b.checksum] = checksum_of(image, b.first, b.last);
		}
		write_file(scratch_.file("changed.bin"), image);

		json expected = before;
		// Sealing the block also changes its checksum byte, yet only this one value is changed in
		// the expectation. The comparison therefore holds only if describe leaves a matching
		// checksum out and shows a wrong one. Assigning through [] adds the key where the sample's
		// description has none.
		expected[key][leaf] = leaf == "flag" || leaf == "checksum" ? json(now)
									   : physical(field, now);
		EXPECT_EQ(description_of(module, "changed.bin", scratch_.path()), expected);
		tried++;
	}
	/* Identity and AF, AWB with their flags and checksums at least. */
	EXPECT_GE(tried, 12u);
}

INSTANTIATE_TEST_SUITE_P(Modules, FieldsRoundTripTest, ::testing::ValuesIn(module_names()));

// Linear search that returns a copy of the first match, or JSON null when the name is not listed.
// A null never equals an expected object, so a missing field fails the comparison instead of going
// unnoticed.
json listed(const json &fields, const std::string &name)
{
	for (const json &f : fields)
		if (f["name"] == name)
			return f;
	return nullptr;
}

/* name, block, offset, size, count, stride, encoding, unit, range: as documented. */
struct Expected {
	const char *module;
	const char *name;
	// Null for bytes that belong to no block, such as the rear modules' identity.
	json block;
	// stride is the distance in bytes from one element to the next, and 0 for a single value. The
	// rear main lsc.gb starts at 139 with stride 8 and count 221, so its last element is at 139 +
	// 8 x 220 = 1899.
	uint32_t offset, size, count, stride;
	const char *encoding;
	const char *unit;
	json range;
};

// These JSON constants are built at run time in the order they are written, and kDocumented copies
// them, so they must stay above that table.
const json kNoRange = nullptr;
// nlohmann reads a list of pairs that each begin with a string as an object, so this is {"kind":
// ..., "low": ..., "high": ...}. Equal bounds mean that 1 is the only valid flag.
const json kFlag = { { "kind", "valid" }, { "low", 1.0 }, { "high", 1.0 } };
// The checksum is a sum modulo 255, plus 1. It runs from 1 to 255, so a zero byte can never be a
// valid checksum.
const json kChecksum = { { "kind", "valid" }, { "low", 1.0 }, { "high", 255.0 } };
// Bounds are in the description's units, after scaling: 0.2 is a raw value of about 205, 4.0 is
// 4096.
const json kRatio = { { "kind", "plausible" }, { "low", 0.2 }, { "high", 4.0 } };
const json kMonth = { { "kind", "valid" }, { "low", 1.0 }, { "high", 12.0 } };

constexpr char kRearMain[] = "quarv_imx486_ofilm_ii";
constexpr char kRearAux[] = "quarv_imx376_sunny_back_iii";
constexpr char kFront[] = "quarv_imx376_ofilm_front_ii";

// clang-format off
const Expected kDocumented[] = {
	{ kRearMain, "identity.module_id", nullptr, 1, 1, 1, 0, "u8", "id", kNoRange },
	{ kRearMain, "identity.month", nullptr, 3, 1, 1, 0, "u8", "month", kMonth },
	{ kRearMain, "af.flag", "af", 66, 1, 1, 0, "u8", "flag", kFlag },
	{ kRearMain, "af.infinity", "af", 68, 2, 1, 0, "be16", "DAC code", kNoRange },
	{ kRearMain, "af.macro", "af", 70, 2, 1, 0, "be16", "DAC code", kNoRange },
	{ kRearMain, "awb.r_over_gr", "awb", 90, 2, 1, 0, "be16", "ratio", kRatio },
	{ kRearMain, "awb.gb_gr_form", "awb", 88, 1, 1, 0, "u8", "form", kNoRange },
	{ kRearMain, "awb.checksum", "awb", 102, 1, 1, 0, "u8", "checksum", kChecksum },
	{ kRearMain, "lsc.gb", "lsc", 139, 2, 221, 8, "be16", "gain", kNoRange },
	{ kRearMain, "aec.master_linecount", "aec", 3688, 2, 1, 0, "be16", "lines", kNoRange },
	{ kRearMain, "pdaf.right", "pdaf", 4148, 2, 221, 2, "be16", "gain", kNoRange },
	{ kRearMain, "pdaf.coefficients", "pdaf", 4596, 2, 48, 2, "be16_signed", "coefficient", kNoRange },
	{ kRearMain, "arcsoft.bytes", "arcsoft", 4964, 1, 2048, 1, "bytes", "raw", kNoRange },
	{ kRearMain, "arcsoft.checksum", "arcsoft", 7012, 1, 1, 0, "u8", "checksum", kChecksum },
	{ kRearAux, "af.up_down", "af", 80, 2, 1, 0, "be16", "DAC code", kNoRange },
	{ kRearAux, "lsc.r", "lsc", 135, 2, 221, 8, "be16", "gain", kNoRange },
	{ kRearAux, "pdaf.flag", "pdaf", 3698, 1, 1, 0, "u8", "flag", kFlag },
	{ kRearAux, "crosstalk.bytes", "crosstalk", 4963, 1, 560, 1, "bytes", "raw", kNoRange },
	{ kRearAux, "crosstalk.checksum", "crosstalk", 5523, 1, 1, 0, "u8", "checksum", kChecksum },
	{ kFront, "identity.flag", "module_info", 0, 1, 1, 0, "u8", "flag", kFlag },
	{ kFront, "identity.extra", "module_info", 5, 1, 31, 1, "bytes", "raw", kNoRange },
	{ kFront, "awb.r_over_gr", "awb", 70, 2, 1, 0, "be16", "ratio", kRatio },
	{ kFront, "awb.gb_over_gr", "awb", 74, 2, 1, 0, "be16", "ratio", kRatio },
	{ kFront, "lsc.b", "lsc", 121, 2, 221, 8, "be16", "gain", kNoRange },
	{ kFront, "crosstalk.bytes", "crosstalk", 1887, 1, 560, 1, "bytes", "raw", kNoRange },
};
// clang-format on

TEST(FieldsTest, DocumentedFieldsOfEachFamily)
{
	ScratchFolder scratch;
	for (const char *module : { kRearMain, kRearAux, kFront }) {
		const json fields = listed_fields(module, scratch.path());
		// One run of the command serves all rows of a module; rows for the other modules are
		// passed over, with names compared as text.
		for (const Expected &e : kDocumented) {
			if (std::string(e.module) != module)
				continue;
			SCOPED_TRACE(std::string(module) + " " + e.name);
			const json f = listed(fields, e.name);
			// Indexing a constant null JSON value by key would throw, so a field that is not
			// listed stops here under its own name.
			ASSERT_FALSE(f.is_null());
			EXPECT_EQ(f["block"], e.block);
			EXPECT_EQ(f["offset"], e.offset);
			EXPECT_EQ(f["size"], e.size);
			EXPECT_EQ(f["count"], e.count);
			EXPECT_EQ(f["stride"], e.stride);
			EXPECT_EQ(f["encoding"], e.encoding);
			EXPECT_EQ(f["unit"], e.unit);
			EXPECT_EQ(f["range"], e.range);
		}
	}
}

/* The whole object of a few fields, with their scale, grid and what a checksum covers. */
TEST(FieldsTest, WholeObjects)
{
	ScratchFolder scratch;
	const json rear = listed_fields(kRearMain, scratch.path());
	// Whole objects are compared, so a key too many fails as well as a missing or wrong one.
	EXPECT_EQ(listed(rear, "awb.r_over_gr"),
		  json::parse(R"({"name": "awb.r_over_gr", "block": "awb", "offset": 90, "size": 2,
		    "count": 1, "stride": 0, "encoding": "be16", "unit": "ratio",
		    "meaning": "R/Gr at D65", "scale": {"divide": 1024, "add": 0},
		    "range": {"kind": "plausible", "low": 0.2, "high": 4.0}, "grid": null})"));
	EXPECT_EQ(listed(rear, "identity.year"),
		  json::parse(R"({"name": "identity.year", "block": null, "offset": 2, "size": 1,
		    "count": 1, "stride": 0, "encoding": "u8", "unit": "year",
		    "meaning": "manufacturing year, stored as year - 2000",
		    "scale": {"divide": 1, "add": 2000}, "range": null, "grid": null})"));
	EXPECT_EQ(listed(rear, "pdaf.left")["grid"],
		  json::parse(R"({"columns": 17, "rows": 13, "channels": 1})"));
	// Four channels of two bytes are interleaved point by point, which is where the stride of 8 of
	// the lsc fields comes from. The 17 x 13 points give their count of 221.
	EXPECT_EQ(listed(rear, "lsc.r")["grid"],
		  json::parse(R"({"columns": 17, "rows": 13, "channels": 4})"));

	const json front = listed_fields(kFront, scratch.path());
	// "covers" is inclusive at both ends: 111 to 1882 is 1772 bytes. The gains take 1768 of them
	// (221 points x 4 channels x 2 bytes, from 115), and the four bytes before the grid are summed
	// too.
	EXPECT_EQ(listed(front, "lsc.checksum"),
		  json::parse(R"({"name": "lsc.checksum", "block": "lsc", "offset": 1883, "size": 1,
		    "count": 1, "stride": 0, "encoding": "u8", "unit": "checksum",
		    "meaning": "sum of bytes 111..1882, modulo 255, plus 1",
		    "scale": {"divide": 1, "add": 0},
		    "range": {"kind": "valid", "low": 1.0, "high": 255.0}, "grid": null,
		    "covers": [111, 1882]})"));
}

/* Every block of module_facts.h has its flag and checksum listed where it lies, and no other. */
TEST(FieldsTest, EveryBlockSealListed)
{
	ScratchFolder scratch;
	for (const ModuleFacts &facts : all_module_facts()) {
		SCOPED_TRACE(facts.name);
		const json fields = listed_fields(facts.name, scratch.path());
		std::vector<std::pair<std::string, size_t>> seals;
		for (const json &f : fields) {
			const std::string name = f["name"];
			// Fields are picked by the end of their name but labelled by block and unit, so the
			// front's identity.flag becomes "module_info:flag".
			if (name.ends_with(".flag") || name.ends_with(".checksum"))
				seals.emplace_back(f["block"].get<std::string>() + ":" +
							   f["unit"].get<std::string>(),
						   f["offset"].get<size_t>());
		}
		std::vector<std::pair<std::string, size_t>> expected;
		for (const Block &b : facts.blocks) {
			expected.emplace_back(std::string(b.name) + ":flag", b.flag);
			expected.emplace_back(std::string(b.name) + ":checksum", b.checksum);
		}
		// Vectors compare in order and in length: the listing must follow the order of the facts,
		// flag before checksum, with no seal missing, doubled or extra.
		EXPECT_EQ(seals, expected);
	}
}

// The text is compared to the letter, so column widths, alignment and the way bounds are printed
// ("4", not "4.0") are all fixed here. Changing a field or the table's layout means changing this
// literal.
TEST(FieldsTest, FrontListingText)
{
	ScratchFolder scratch;
	const CamhostResult r = run_camhost({ "fields", kFront }, scratch.path());
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(
		r.out,
		"name                block        offset  size  count  encoding  unit      range\n"
		"identity.flag       module_info       0     1      1  u8        flag      1 to 1 (valid)\n"
		"identity.module_id  module_info       1     1      1  u8        id        -\n"
		"identity.year       module_info       2     1      1  u8        year      -\n"
		"identity.month      module_info       3     1      1  u8        month     1 to 12 (valid)\n"
		"identity.day        module_info       4     1      1  u8        day       1 to 31 (valid)\n"
		"identity.extra      module_info       5     1     31  bytes     raw       -\n"
		"identity.checksum   module_info      36     1      1  u8        checksum  1 to 255 (valid)\n"
		"awb.flag            awb              66     1      1  u8        flag      1 to 1 (valid)\n"
		"awb.r_over_gr       awb              70     2      1  be16      ratio     0.2 to 4 (plausible)\n"
		"awb.b_over_gr       awb              72     2      1  be16      ratio     0.2 to 4 (plausible)\n"
		"awb.gb_over_gr      awb              74     2      1  be16      ratio     0.2 to 4 (plausible)\n"
		"awb.checksum        awb              82     1      1  u8        checksum  1 to 255 (valid)\n"
		"lsc.flag            lsc             110     1      1  u8        flag      1 to 1 (valid)\n"
		"lsc.r               lsc             115     2    221  be16      gain      -\n"
		"lsc.gr              lsc             117     2    221  be16      gain      -\n"
		"lsc.gb              lsc             119     2    221  be16      gain      -\n"
		"lsc.b               lsc             121     2    221  be16      gain      -\n"
		"lsc.checksum        lsc            1883     1      1  u8        checksum  1 to 255 (valid)\n"
		"crosstalk.flag      crosstalk      1886     1      1  u8        flag      1 to 1 (valid)\n"
		"crosstalk.bytes     crosstalk      1887     1    560  bytes     raw       -\n"
		"crosstalk.checksum  crosstalk      2447     1      1  u8        checksum  1 to 255 (valid)\n");
}

TEST(FieldsTest, UnknownModuleIsRefusedWithTheList)
{
	ScratchFolder scratch;
	const CamhostResult r = run_camhost({ "fields", "quarv_nothing" }, scratch.path());
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.out, "");
	// The list of modules comes from the helper, so the text here need not change when a module is
	// added.
	EXPECT_EQ(r.err, "camhost: MODULE: unknown module \"quarv_nothing\" (modules: " +
				 joined_module_names(", ") + ")\n");
}

/* A full standard output is a failed output, exit 3, for the text and the JSON alike. */
TEST(FieldsTest, FullStandardOutput)
{
	ScratchFolder scratch;
	for (const std::vector<std::string> &args :
	     { std::vector<std::string>{ "fields", kRearMain },
	       std::vector<std::string>{ "fields", kRearMain, "--json" } }) {
		// On Linux every write to /dev/full fails with "no space left". Buffered output may not
		// meet that error until it is flushed, so the command must check its stream after the
		// flush to return 3.
		const CamhostResult r = run_camhost_to(args, scratch.path(), "/dev/full");
		EXPECT_EQ(r.status, 3) << r.err;
	}
}

} // namespace
} // namespace camtest
