// SPDX-License-Identifier: Apache-2.0
/*
 * For every field camhost fields lists, a new value written at its listed
 * offset changes exactly that element in describe's output (and, in a
 * sealed block, makes its stored checksum show), nothing else; and where
 * the field feeds one of the plug-in's records, run --json shows the new
 * value there.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/bench/camhost_runner.h"
#include "tests/bench/module_facts.h"

namespace camtest {
namespace {

using nlohmann::json;

class FieldPropertyTest : public ::testing::TestWithParam<std::string>
{
protected:
	json describe(const std::vector<uint8_t> &image)
	{
		write_file(scratch_.file("m.bin"), image);
		const CamhostResult d =
			run_camhost({ "describe", GetParam(), "m.bin" }, scratch_.path());
		EXPECT_EQ(d.status, 0) << d.err;
		return json::parse(d.out);
	}

	ScratchFolder scratch_;
};

/* The element as describe writes it: stored / divide + add. */
json physical(const json &field, int64_t stored)
{
	const int64_t divide = field["scale"]["divide"].get<int64_t>();
	if (divide != 1)
		return double(stored) / double(divide);
	return stored + field["scale"]["add"].get<int64_t>();
}

int64_t stored_at(const std::vector<uint8_t> &image, const json &field, uint32_t at)
{
	if (field["size"] == 1)
		return image[at];
	const int64_t raw = int64_t(image[at]) << 8 | image[at + 1];
	return field["encoding"] == "be16_signed" && raw >= 0x8000 ? raw - 0x10000 : raw;
}

TEST_P(FieldPropertyTest, ANewValueChangesExactlyThatElementOfTheDescription)
{
	const CamhostResult listed =
		run_camhost({ "fields", GetParam(), "--json" }, scratch_.path());
	ASSERT_EQ(listed.status, 0) << listed.err;
	const json fields = json::parse(listed.out);
	const std::vector<uint8_t> sample = read_file(sample_image_path(GetParam()));
	const json base = describe(sample);
	size_t tried = 0;
	for (const json &f : fields) {
		const std::string name = f["name"];
		const std::string key = name.substr(0, name.find('.'));
		const std::string field = name.substr(name.find('.') + 1);
		const uint32_t count = f["count"];
		for (const uint32_t i : { 0u, count - 1 }) {
			if (i && count == 1)
				continue;
			const uint32_t at =
				f["offset"].get<uint32_t>() + i * f["stride"].get<uint32_t>();
			/* the last byte only, so that the change cannot cancel in the checksum's sum */
			std::vector<uint8_t> image = sample;
			image[at + f["size"].get<uint32_t>() - 1] ^= 0x5a;
			json expected = base;
			if (field == "flag" || field == "checksum") {
				expected[key][field] = image[at];
			} else {
				const json value = physical(f, stored_at(image, f, at));
				(count == 1 ? expected[key][field] : expected[key][field][i]) =
					value;
				/* the block's checksum no longer matches: describe keeps the stored one */
				if (!f["block"].is_null())
					for (const json &g : fields)
						if (g["name"] == key + ".checksum")
							expected[key]["checksum"] =
								sample[g["offset"].get<uint32_t>()];
			}
			const json described = describe(image);
			EXPECT_TRUE(described == expected)
				<< name << "[" << i << "] at byte " << at << ": "
				<< json::diff(expected, described).dump();
			tried++;
		}
	}
	EXPECT_GE(tried, fields.size());
}

/* Fields that feed a record, and where run --json shows it. */
const struct {
	const char *field;
	std::vector<const char *> record;
} kRecordFields[] = {
	{ "identity.module_id", { "identity", "module_id" } },
	{ "awb.r_over_gr", { "white_balance", "r_over_gr" } },
	{ "awb.b_over_gr", { "white_balance", "b_over_gr" } },
	{ "af.macro", { "af", "macro_dac" } },
	{ "af.infinity", { "af", "infinity_dac" } },
	{ "aec.brightness_ratio", { "dual_aec", "brightness_ratio" } },
	{ "aec.master_gain", { "dual_aec", "ref_master_gain" } },
	{ "aec.aux_linecount", { "dual_aec", "ref_aux_linecount" } },
	{ "pdaf.version", { "pdaf", "version" } },
};

TEST_P(FieldPropertyTest, ANewValueReachesTheRecordItFeeds)
{
	const std::string module = GetParam();
	const json base = describe(read_file(sample_image_path(module)));
	const auto record_of = [&](const std::vector<const char *> &path) {
		const CamhostResult r = run_camhost({ "run", module, "--image", "m.bin", "--json",
						      "--export-dir", "exports" },
						    scratch_.path());
		EXPECT_EQ(r.status, 0) << r.err;
		json value = json::parse(r.out);
		for (const char *step : path)
			value = value.at(step);
		return value;
	};
	size_t tried = 0;
	for (const auto &c : kRecordFields) {
		const std::string name = c.field;
		const std::string key = name.substr(0, name.find('.'));
		const std::string field = name.substr(name.find('.') + 1);
		if (!base.contains(key) || !base[key].contains(field))
			continue;
		write_file(scratch_.file("b.json"), base.dump());
		ASSERT_EQ(run_camhost({ "image", module, "--from", "b.json", "-o", "m.bin" },
				      scratch_.path())
				  .status,
			  0);
		const json before = record_of(c.record);
		json edited = base;
		const json &old = base[key][field];
		edited[key][field] = old.is_number_float() ? json(old.get<double>() + 0.125)
							   : json(old.get<int64_t>() + 3);
		write_file(scratch_.file("e.json"), edited.dump());
		ASSERT_EQ(run_camhost({ "image", module, "--from", "e.json", "--fix-checksums",
					"-o", "m.bin" },
				      scratch_.path())
				  .status,
			  0);
		const json after = record_of(c.record);
		EXPECT_NE(after, before) << name;
		if (old.is_number_integer()) {
			EXPECT_EQ(after, before.get<int64_t>() + 3) << name;
		}
		tried++;
	}
	EXPECT_GE(tried, 3u);
}

INSTANTIATE_TEST_SUITE_P(Modules, FieldPropertyTest, ::testing::ValuesIn(module_names()));

} // namespace
} // namespace camtest
