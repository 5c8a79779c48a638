// SPDX-License-Identifier: Apache-2.0
/*
 * camhost schema description against Debian's python3-jsonschema: every
 * sample, every description describe writes of the samples and of lot
 * dumps is valid; a wrong type or an unknown key is not, and camhost image
 * refuses the same files.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/bench/camhost_runner.h"
#include "tests/bench/module_facts.h"

namespace camtest {
namespace {

/* Prints "NAME valid" or "NAME invalid: MESSAGE", the message from the module's own alternative. */
constexpr char kValidate[] =
	"import json, sys, jsonschema\n"
	"schema = json.load(open('schema.json'))\n"
	"jsonschema.Draft202012Validator.check_schema(schema)\n"
	"for name in sys.argv[1:]:\n"
	"    d = json.load(open(name))\n"
	"    errors = list(jsonschema.Draft202012Validator(schema).iter_errors(d))\n"
	"    if not errors:\n"
	"        print(name, 'valid'); continue\n"
	"    family = [f for f in schema['anyOf'] if d.get('module') in f['properties']['module']['enum']]\n"
	"    own = list(jsonschema.Draft202012Validator(family[0]).iter_errors(d)) if family else errors\n"
	"    print(name, 'invalid: ' + own[0].message)\n";

// The test grows two lists side by side, the file names passed to the Python validator and the
// lines it should print. The validator runs once, at the end, over all the files, and its output
// is compared as one string.
TEST(DescriptionSchema, SamplesAndDescribedDumpsAreValidAndBadKeysAndTypesAreNot)
{
	ScratchFolder scratch;
	// The schema is saved as schema.json in the scratch folder because kValidate opens it by that
	// relative name.
	const CamhostResult schema = run_camhost({ "schema", "description" }, scratch.path());
	ASSERT_EQ(schema.status, 0) << schema.err;
	write_file(scratch.file("schema.json"), schema.out);

	// With -c, Python puts "-c" itself in sys.argv[0], so the names appended below start at
	// sys.argv[1], where the script's loop begins.
	std::vector<std::string> args = { CAMCAL_PYTHON3, "-c", kValidate };
	std::string expected;
	// Adds to both lists in one step. A name added to only one of them, or in a different order,
	// would fail the final comparison.
	const auto expect_valid = [&](const std::string &name) {
		args.push_back(name);
		expected += name + " valid\n";
	};
	for (const std::string &module : module_names()) {
		const std::string sample = "sample_" + module + ".json";
		write_file(scratch.file(sample), read_file(sample_description_path(module)));
		expect_valid(sample);
		const std::string described = "described_" + module + ".json";
		ASSERT_EQ(run_camhost({ "describe", module, sample_image_path(module), "-o",
					described },
				      scratch.path())
				  .status,
			  0);
		expect_valid(described);
	}
	/* Lot dumps carry planted faults: broken checksums, empty blocks, odd values. */
	for (const char *module : { "quarv_imx486_ofilm_ii", "quarv_imx376_ofilm_back_ii",
				    "quarv_imx376_sunny_front_i" }) {
		const std::string lot = std::string("lot_") + module;
		ASSERT_EQ(
			run_camhost({ "image", module, "--lot", "6", "--faults", "0.5", "-o", lot },
				    scratch.path())
				.status,
			0);
		// Directory iteration has no fixed order, so k only makes the names unique and doesn't say
		// which dump a description came from. Nothing depends on that, as the same name goes into
		// both lists.
		int k = 0;
		for (const auto &entry : std::filesystem::directory_iterator(scratch.file(lot))) {
			if (entry.path().extension() != ".bin")
				continue;
			const std::string described = lot + "_" + std::to_string(k++) + ".json";
			ASSERT_EQ(run_camhost({ "describe", module, entry.path().string(), "-o",
						described },
					      scratch.path())
					  .status,
				  0);
			expect_valid(described);
		}
		// Without this count, a folder with no .bin files would skip the loop and pass with
		// nothing checked.
		EXPECT_EQ(k, 6) << lot;
	}

	// The script prints only the first error against the module's own alternative, so each message
	// is that one line of jsonschema's text. The last case has a block name that the first
	// module's family does use, put under a front module.
	const struct {
		const char *file;
		const char *module;
		const char *json;
		const char *message;
	} bad[] = {
		{ "wrong_type.json", "quarv_imx486_ofilm_ii",
		  R"({"module": "quarv_imx486_ofilm_ii", "awb": {"r_over_gr": "0.6", "b_over_gr": 0.6, "gb_over_gr": 1}})",
		  "'0.6' is not of type 'number'" },
		{ "unknown_key.json", "quarv_imx486_ofilm_ii",
		  R"({"module": "quarv_imx486_ofilm_ii", "awb": {"r_over_gr": 0.6, "b_over_gr": 0.6, "gb_ovr_gr": 1}})",
		  "Additional properties are not allowed ('gb_ovr_gr' was unexpected)" },
		{ "other_family_block.json", "quarv_imx376_sunny_front_i",
		  R"({"module": "quarv_imx376_sunny_front_i", "aec": {}})",
		  "Additional properties are not allowed ('aec' was unexpected)" },
	};
	for (const auto &b : bad) {
		write_file(scratch.file(b.file), std::string(b.json));
		args.push_back(b.file);
		expected += std::string(b.file) + " invalid: " + b.message + "\n";
		// The same file goes to camhost image, which must end with status 2, so schema and builder
		// agree on what is bad.
		const CamhostResult refused = run_camhost(
			{ "image", b.module, "--from", b.file, "-o", "x.bin" }, scratch.path());
		EXPECT_EQ(refused.status, 2) << b.file << refused.err;
	}
	const CamhostResult r = run_program(args, scratch.path());
	// The script also exits 0 when it finds invalid files. Another status means that it failed
	// itself, for example in check_schema or on a file it could not parse.
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, expected);
}

} // namespace
} // namespace camtest
