// SPDX-License-Identifier: Apache-2.0
/*
 * camhost run and camhost actuator, end to end: the plug-ins loaded by
 * file name in a separate camhost process, on the samples and on images
 * built for the test.
 */
#include <cstdio>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifdef CAMHOST_WITH_PNG
#include <png.h>
#endif

#include "tests/bench/camhost_runner.h"
#include "tests/bench/module_facts.h"

namespace camtest {
namespace {

using nlohmann::json;

/* Lines of text from the line after header up to the next line that does not start with "  ". */
std::vector<std::string> section(const std::string &text, const std::string &header)
{
	// Stays empty when the header is missing, so a caller that compares with an expected list
	// fails there instead of crashing.
	std::vector<std::string> lines;
	// The newline on both sides makes the header match as a whole line, so "power up" inside a
	// longer line does not count.
	size_t at = text.find("\n" + header + "\n");
	if (at == std::string::npos)
		return lines;
	// Skips the header and both newlines: for "power up" that is 8 + 2 = 10 characters, which
	// lands on the first line of the body.
	at += header.size() + 2;
	while (at < text.size() && text.compare(at, 2, "  ") == 0) {
		const size_t end = text.find('\n', at);
		// Drops the two-space indent and the newline; any deeper indent stays in the returned
		// text.
		lines.push_back(text.substr(at + 2, end - at - 2));
		at = end + 1;
	}
	return lines;
}

// Fixture for the tests that run once for each module name. GoogleTest builds a new fixture object
// per test, so no test sees another's exports.
class RunTest : public ::testing::TestWithParam<std::string>
{
protected:
	const ModuleFacts &facts() const { return facts_for(GetParam()); }

	// Runs the module on its sample and parses the JSON report. The extra arguments go last, after
	// the fixed ones. The relative folder "exports" is looked up later under the scratch folder.
	json run_json(std::vector<std::string> extra = {})
	{
		std::vector<std::string> args = { "run", GetParam(), "--json", "--export-dir",
						  "exports" };
		args.insert(args.end(), extra.begin(), extra.end());
		const CamhostResult r = run_camhost(args, scratch_.path());
		// EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a
		// failed run the parse below still happens; on output that is not JSON it throws, and
		// GoogleTest counts that as a failure too.
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_TRUE(r.err.empty()) << r.err;
		return json::parse(r.out);
	}

	ScratchFolder scratch_;
};

TEST_P(RunTest, SampleIsValidInEveryBlockAndExportsItsFile)
{
	const json report = run_json();
	// Without the count check, a block absent from the report would go unnoticed, as the loop
	// looks just at the blocks that are there.
	ASSERT_EQ(report["blocks"].size(), facts().blocks.size());
	for (const json &b : report["blocks"])
		EXPECT_EQ(b["status"], "valid") << b["name"];

	const json &items = report["calib_items"];
	EXPECT_EQ(items["is_wbc"], 1);
	EXPECT_EQ(items["is_lsc"], 1);
	EXPECT_EQ(items["is_afc"], facts().has_af ? 1 : 0);
	EXPECT_EQ(items["is_dual"], facts().has_dual_aec ? 1 : 0);
	EXPECT_EQ(items["is_insensor"], 0);
	EXPECT_EQ(items["is_dpc"], 0);
	EXPECT_EQ(items["is_ois"], 0);

	/* The libraries' files land in the chosen folder, and only there. */
	const ExportFile &e = facts().export_file;
	// Compares the whole listing, so a second file in the folder fails the test as well as a
	// missing one.
	EXPECT_EQ(files_in(scratch_.file("exports")), std::vector<std::string>{ e.name });
	const std::vector<uint8_t> sample = read_file(sample_image_path(GetParam()));
	const std::vector<uint8_t> exported = read_file(scratch_.file("exports") + "/" + e.name);
	// Must stop the test on a mismatch: std::equal below takes its length from the exported file
	// and reads that many sample bytes starting at e.first.
	ASSERT_EQ(exported.size(), e.size);
	EXPECT_TRUE(std::equal(exported.begin(), exported.end(), sample.begin() + e.first));
	ASSERT_EQ(report["exports"].size(), 1u);
	// The report keeps the path under /data/vendor/camera/, while the bytes were found in the
	// chosen export folder above. Both sides of that redirection are checked.
	EXPECT_EQ(report["exports"][0]["path"], std::string("/data/vendor/camera/") + e.name);
	EXPECT_EQ(report["exports"][0]["bytes"], e.size);

	/* Nothing in the log says a block failed. */
	for (const json &line : report["log"]["lines"]) {
		const std::string text = line;
		EXPECT_EQ(text.find("failed"), std::string::npos) << text;
		EXPECT_EQ(text.find("invalid"), std::string::npos) << text;
	}
	// One count for each of four tables. 221 is 17 columns by 13 rows, the same grid whose centre
	// the heatmap test finds at column 8, row 6.
	EXPECT_EQ(report["lens_shading"]["mesh_size"], json({ 221, 221, 221, 221 }));
	EXPECT_TRUE(report["lens_shading"]["tables_identical"].get<bool>());
	EXPECT_TRUE(report["white_balance"]["copies_equal"].get<bool>());
}

/*
 * The identity: the rear libraries export module_info_t, decoded from OTP
 * bytes 1-4 (module id, year - 2000, month, day); the front library keeps
 * none, and camhost reads the same bytes of its module information. The
 * report's sections are the records the family's library fills.
 */
TEST_P(RunTest, IdentityAndSectionsAreWhatTheLibraryGives)
{
	const json report = run_json();
	const std::vector<uint8_t> sample = read_file(sample_image_path(GetParam()));
	char date[16];
	// The bytes are plain binary, not BCD: 18, 3, 7 gives "2018-03-07". Even three bytes of 255
	// need 12 characters and the terminator, which fits in 16.
	snprintf(date, sizeof(date), "%04d-%02d-%02d", 2000 + sample[2], sample[3], sample[4]);
	// A list of pairs that start with a string becomes a JSON object, and equality covers the
	// whole object, so an additional key in the identity fails too.
	EXPECT_EQ(report["identity"], json({ { "source", facts().identity_source },
					     { "module_id", sample[1] },
					     { "date", date } }));
	EXPECT_TRUE(report.contains("white_balance"));
	EXPECT_TRUE(report.contains("lens_shading"));
	// Compares presence with the fact itself, so a section that shows up for a module without that
	// feature is an error as well.
	EXPECT_EQ(report.contains("af"), facts().has_af);
	EXPECT_EQ(report.contains("pdaf"), facts().has_pdaf);
	EXPECT_EQ(report.contains("dual_aec"), facts().has_dual_aec);
}

TEST_P(RunTest, LogLinesAreInThreadtimeForm)
{
	// Raises the log level so that more kinds of lines go through the pattern below.
	const json report = run_json({ "--prop", "persist.vendor.camera.global.debug=5" });
	// Month-day, time with milliseconds, two numbers, a priority letter and the tag. regex_match
	// needs the whole string to fit and "." does not match a newline, so an entry holding two
	// lines fails.
	const std::regex threadtime(
		R"(^\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d +\d+ +\d+ [VDIWEF] mm-camera: .*)");
	const json &lines = report["log"]["lines"];
	// An empty log would let the loop pass without checking anything.
	ASSERT_FALSE(lines.empty());
	for (const json &line : lines)
		EXPECT_TRUE(std::regex_match(line.get<std::string>(), threadtime)) << line;
	EXPECT_EQ(report["log"]["dropped"], 0);
	EXPECT_EQ(report["properties"]["persist.vendor.camera.global.debug"], "5");
}

TEST_P(RunTest, TextReportShowsTheHostSteps)
{
	const CamhostResult r =
		run_camhost({ "run", GetParam(), "--export-dir", "exports" }, scratch_.path());
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(section(r.out, "power up"), facts().power_up) << r.out;
	EXPECT_EQ(section(r.out, "power down"), facts().power_down) << r.out;
	const std::vector<std::string> read = section(r.out, "EEPROM read");
	ASSERT_EQ(read.size(), 3u) << r.out;
	// rfind with position 0 can match just at the start, which makes this a "starts with" test.
	// The count check above makes read[1] valid.
	EXPECT_EQ(read[1].rfind("read " + std::to_string(facts().image_bytes) +
					" bytes from 0x0000 (2-byte address",
				0),
		  0u)
		<< read[1];
	EXPECT_NE(r.out.find("exports/" + std::string(facts().export_file.name) + "  " +
			     std::to_string(facts().export_file.size) + " bytes"),
		  std::string::npos)
		<< r.out;
}

#ifdef CAMHOST_WITH_PNG
/* An RGB picture read back with libpng. */
struct Picture {
	// Stays 0 x 0 when the file cannot be opened, which the size checks in the heatmap test catch
	// before a pixel is read.
	unsigned width = 0, height = 0;
	std::vector<uint8_t> pixels;
	const uint8_t *at(unsigned x, unsigned y) const
	{
		// Rows lie one after another, three bytes a pixel, without padding: in a picture 440 wide,
		// (2, 1) is at byte (440 + 2) * 3 = 1326. The coordinates are not checked, so the caller
		// must keep them inside the picture.
		return &pixels[(size_t(y) * width + x) * 3];
	}
};

Picture read_png(const std::string &path)
{
	png_image image{};
	// libpng's simplified API refuses the structure unless the version is set before the first
	// call.
	image.version = PNG_IMAGE_VERSION;
	Picture p;
	if (!png_image_begin_read_from_file(&image, path.c_str())) {
		ADD_FAILURE() << path << ": " << image.message;
		return p;
	}
	// Has to come before the buffer is sized, since PNG_IMAGE_SIZE depends on the format: 440 x
	// 286 in RGB takes 377520 bytes.
	image.format = PNG_FORMAT_RGB;
	p.width = image.width;
	p.height = image.height;
	p.pixels.resize(PNG_IMAGE_SIZE(image));
	if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr))
		ADD_FAILURE() << path << ": " << image.message;
	return p;
}

// Returns a vector so that a mismatch compares by value and prints the three channels.
std::vector<uint8_t> rgb_at(const Picture &p, unsigned x, unsigned y)
{
	const uint8_t *c = p.at(x, y);
	return { c[0], c[1], c[2] };
}
#endif

/*
 * The documented picture: 440 x 286, the grid's 16-pixel squares from
 * (8, 30), the colour bar at x 296..315 from red (top, y 30) to blue
 * (bottom, y 237), the title from (8, 8) in 2x glyphs.
 */
TEST_P(RunTest, HeatmapsOpenAsImagesOfTheDocumentedSize)
{
#ifndef CAMHOST_WITH_PNG
	GTEST_SKIP() << "built without libpng";
#else
	const json report = run_json({ "--png", "maps" });
	// The file list is compared in order, so the stems are kept alphabetical and .csv goes before
	// .png. A new map must be inserted at its sorted place.
	std::vector<std::string> expected = { "lsc_b", "lsc_gb", "lsc_gr", "lsc_r" };
	if (facts().has_pdaf)
		expected.insert(expected.end(), { "pdaf_left", "pdaf_right" });
	std::vector<std::string> files;
	for (const std::string &stem : expected)
		files.insert(files.end(), { stem + ".csv", stem + ".png" });
	ASSERT_EQ(files_in(scratch_.file("maps")), files);
	for (const std::string &stem : expected) {
		const Picture p = read_png(scratch_.file("maps") + "/" + stem + ".png");
		// ASSERT, because the pixel lookups below would read outside the buffer of a smaller or
		// unread picture.
		ASSERT_EQ(p.width, 440u) << stem;
		ASSERT_EQ(p.height, 286u) << stem;
		EXPECT_EQ(rgb_at(p, 296, 30), (std::vector<uint8_t>{ 255, 0, 0 })) << stem;
		EXPECT_EQ(rgb_at(p, 315, 237), (std::vector<uint8_t>{ 0, 0, 255 })) << stem;
		EXPECT_EQ(rgb_at(p, 2, 2), (std::vector<uint8_t>{ 255, 255, 255 })) << stem;
		/* First title letter: L of "LSC", P of "PDAF"; both have a full left column. */
		EXPECT_EQ(rgb_at(p, 8, 8), (std::vector<uint8_t>{ 0, 0, 0 })) << stem;
		// At 2x, the left glyph column covers x 8..9, and its seventh row covers y 20..21.
		// Together with (8, 8) this pins both ends of the letter's left stroke.
		EXPECT_EQ(rgb_at(p, 9, 21), (std::vector<uint8_t>{ 0, 0, 0 })) << stem;
		// The square's middle is x = 8 + 8 * 16 + 8 = 144, y = 30 + 6 * 16 + 8 = 134, well away
		// from its edges.
		if (stem.rfind("lsc_", 0) == 0) {
			/* Lowest gain at the centre (row 6, column 8): pure blue there. */
			EXPECT_EQ(rgb_at(p, 8 + 8 * 16 + 8, 30 + 6 * 16 + 8),
				  (std::vector<uint8_t>{ 0, 0, 255 }))
				<< stem;
		}
	}
	// Counts maps, not files: 4 or, with PDAF, 6, although each map also has a .csv.
	EXPECT_EQ(report["png"].size(), expected.size());
#endif
}

// No name generator is given, so these tests are numbered by their place in module_names().
INSTANTIATE_TEST_SUITE_P(Modules, RunTest, ::testing::ValuesIn(module_names()));

/* An image built for the test with known AF codes, and the tuning that follows from them. */
struct TuningCase {
	const char *module;
	unsigned infinity, macro;
	// Size in bytes of the actuator table's name fields, as the text output of "camhost actuator"
	// words it.
	unsigned layout;
	// The starting code in the actuator library's own table, before the module's calibration is
	// applied. ActuatorCase below repeats these numbers, so a changed table means editing both.
	int before_initial_code;
	int after_initial_code;
	// Fixed-point value: codes per step times the qvalue of 128, rounded down.
	int after_code_per_step;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failure would print the case as raw bytes.
void PrintTo(const TuningCase &c, std::ostream *os)
{
	*os << c.module << " infinity " << c.infinity << " macro " << c.macro;
}

class TuningTest : public ::testing::TestWithParam<TuningCase>
{
};

// Builds an image from a small JSON file with "camhost image", then runs the module on it and
// compares the tuning before and after the adjustment. Both commands share the scratch folder, so
// the file names can be relative.
TEST_P(TuningTest, ActuatorTuningBeforeAndAfter)
{
	const TuningCase &c = GetParam();
	ScratchFolder scratch;
	write_file(scratch.file("af.json"),
		   "{\"af\": {\"infinity\": " + std::to_string(c.infinity) +
			   ", \"macro\": " + std::to_string(c.macro) + "}}");
	// The run below needs af.bin, so there is no point in going on when the image was not made.
	ASSERT_EQ(run_camhost({ "image", c.module, "--from", "af.json", "-o", "af.bin" },
			      scratch.path())
			  .status,
		  0);
	const CamhostResult r =
		run_camhost({ "run", c.module, "--image", "af.bin", "--json" }, scratch.path());
	ASSERT_EQ(r.status, 0) << r.err;
	const json report = json::parse(r.out);
	const json &a = report["actuator"];
	EXPECT_EQ(a["layout"], c.layout);
	EXPECT_EQ(a["before"]["initial_code"], c.before_initial_code);
	EXPECT_EQ(a["before"]["region0"]["code_per_step"], 1);
	EXPECT_EQ(a["after"]["initial_code"], c.after_initial_code);
	EXPECT_EQ(a["after"]["region0"]["code_per_step"], c.after_code_per_step);
	// The divisor for code_per_step: 115 / 128 is about 0.9 codes for each step.
	EXPECT_EQ(a["after"]["region0"]["qvalue"], 128);
	EXPECT_EQ(a["adjustment"]["result"], 1);
	EXPECT_EQ(report["calib_items"]["is_afc"], 1);
	// The JSON gave AF values alone, so white balance must not be reported as calibrated.
	EXPECT_EQ(report["calib_items"]["is_wbc"], 0);
	/* No export block in this image: no file, default folder created anyway. */
	EXPECT_TRUE(files_in(scratch.file("camhost-exports")).empty());
	EXPECT_TRUE(report["exports"].empty()) << report["exports"].dump();
}

// The sums behind the cases: 415 * 128 / 460 = 115.4, kept as 115, and (694 - 95) * 128 / 567 =
// 135.2, kept as 135. The module name becomes the test name, which must be unique, so a second
// case for one module needs a different generator.
INSTANTIATE_TEST_SUITE_P(
	RearModules, TuningTest,
	::testing::Values(
		/* 300/600 over 460 steps, q 128: start 232, span 415 -> 115 */
		TuningCase{ "quarv_imx486_ofilm_ii", 300, 600, 64, 136, 232, 115 },
		TuningCase{ "quarv_imx486_sunny_iii", 300, 600, 64, 136, 232, 115 },
		/* 200/600 corrected to 95/694 by the library; 599 over 567 steps, q 128 -> 135 */
		TuningCase{ "quarv_imx376_ofilm_back_ii", 200, 600, 70, 222, 95, 135 },
		TuningCase{ "quarv_imx376_sunny_back_iii", 200, 600, 70, 222, 95, 135 }),
	[](const auto &info) { return std::string(info.param.module); });

// Damages one block and empties another in the same image, then checks that the run still
// succeeds, the remaining blocks stay valid and the two faults are told apart.
TEST(RunCorrupted, BrokenBlockIsReportedAndSkipped)
{
	ScratchFolder scratch;
	ASSERT_EQ(run_camhost({ "image", "quarv_imx486_ofilm_ii", "--break", "awb", "--empty",
				"arcsoft", "-o", "bad.bin" },
			      scratch.path())
			  .status,
		  0);
	const CamhostResult r = run_camhost({ "run", "quarv_imx486_ofilm_ii", "--image", "bad.bin",
					      "--json", "--export-dir", "out" },
					    scratch.path());
	ASSERT_EQ(r.status, 0) << r.err;
	const json report = json::parse(r.out);
	for (const json &b : report["blocks"]) {
		const std::string name = b["name"];
		EXPECT_EQ(b["status"], name == "awb"	   ? "checksum mismatch"
				       : name == "arcsoft" ? "empty"
							   : "valid")
			<< name;
	}
	// White balance is withheld and its ratio stays zero, while lens shading from the same image
	// is still used.
	EXPECT_EQ(report["calib_items"]["is_wbc"], 0);
	EXPECT_EQ(report["calib_items"]["is_lsc"], 1);
	EXPECT_EQ(report["white_balance"]["r_over_gr"], 0.0);
	// The export comes from the emptied block, so no file may appear.
	EXPECT_TRUE(files_in(scratch.file("out")).empty());
	// dump() joins the lines into one string to search. It escapes quotes and backslashes, so a
	// searched text containing either would not match as written.
	const std::string log = report["log"]["lines"].dump();
	EXPECT_NE(log.find("AWB checksum failed!"), std::string::npos) << log;
	EXPECT_NE(log.find("AS flag empty or invalid!flag = 0x0"), std::string::npos) << log;
}

// Here the broken block is the one the front module exports, so a failed checksum must leave the
// folder empty. The two texts below are separate: the block's status and the library's own log
// message.
TEST(RunCorrupted, FrontCrosstalkChecksumKeepsTheFileAway)
{
	ScratchFolder scratch;
	ASSERT_EQ(run_camhost({ "image", "quarv_imx376_ofilm_front_ii", "--break", "crosstalk",
				"-o", "bad.bin" },
			      scratch.path())
			  .status,
		  0);
	const CamhostResult r = run_camhost({ "run", "quarv_imx376_ofilm_front_ii", "--image",
					      "bad.bin", "--export-dir", "out" },
					    scratch.path());
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(files_in(scratch.file("out")).empty());
	EXPECT_NE(r.out.find("crosstalk checksum mismatch"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("crosstalk checksum failed!"), std::string::npos) << r.out;
}

// Three runs on one module: without properties, with the global level at 3, and with a low global
// level but a high sensor level.
TEST(RunProperties, LogLevelFollowsTheProperties)
{
	ScratchFolder scratch;
	const CamhostResult quiet =
		run_camhost({ "run", "quarv_imx486_ofilm_ii", "--json" }, scratch.path());
	ASSERT_EQ(quiet.status, 0) << quiet.err;
	// The parsed report is a temporary, so the text is copied out in the same statement.
	const std::string quiet_log = json::parse(quiet.out)["log"]["lines"].dump();
	EXPECT_EQ(quiet_log.find("< HIGH>"), std::string::npos);
	EXPECT_EQ(quiet_log.find("<  DBG>"), std::string::npos);

	const CamhostResult high = run_camhost({ "run", "quarv_imx486_ofilm_ii", "--json", "--prop",
						 "persist.vendor.camera.global.debug=3" },
					       scratch.path());
	const std::string high_log = json::parse(high.out)["log"]["lines"].dump();
	EXPECT_NE(
		high_log.find(
			" D mm-camera: <SENSOR>< HIGH> quarv_imx486_ofilm_ii_eeprom_format_dcdata"),
		std::string::npos);
	// Level 3 lets HIGH through but still holds back LOW, which fixes the limit from both sides.
	EXPECT_EQ(high_log.find("<  LOW>"), std::string::npos);

	// The global level of 2 is below the 3 used above, so the DBG lines here show that the sensor
	// property raises the level on its own.
	const CamhostResult all = run_camhost({ "run", "quarv_imx486_ofilm_ii", "--json", "--prop",
						"persist.vendor.camera.global.debug=2", "--prop",
						"persist.vendor.camera.sensor.debug=5" },
					      scratch.path());
	const std::string all_log = json::parse(all.out)["log"]["lines"].dump();
	EXPECT_NE(all_log.find("<  DBG>"), std::string::npos);
	EXPECT_NE(all_log.find("AS_Data[2047]"), std::string::npos);
}

// With "none" there is no actuator name to report, yet the module's adjustment must still run and
// succeed.
TEST(RunActuator, NoActuatorStillRunsTheAdjustment)
{
	ScratchFolder scratch;
	const CamhostResult r = run_camhost(
		{ "run", "quarv_imx486_ofilm_ii", "--actuator", "none", "--json" }, scratch.path());
	ASSERT_EQ(r.status, 0) << r.err;
	const json report = json::parse(r.out);
	EXPECT_TRUE(report["actuator"]["name"].is_null());
	EXPECT_EQ(report["actuator"]["adjustment"]["result"], 1);
	/* Default export folder under the current directory. */
	EXPECT_EQ(files_in(scratch.file("camhost-exports")),
		  std::vector<std::string>{ "arcsoft_calibration_data.bin" });
}

// Pairs a module with an actuator table of the other layout. Layout 64 and 460 steps come from the
// chosen table, while the new starting code comes from the module's AF data.
TEST(RunActuator, RearAuxiliaryTakesTheMainActuatorWhenAsked)
{
	ScratchFolder scratch;
	const CamhostResult r = run_camhost({ "run", "quarv_imx376_ofilm_back_ii", "--actuator",
					      "quarv_ov16885_fp5510a", "--json" },
					    scratch.path());
	ASSERT_EQ(r.status, 0) << r.err;
	// Must be a copy: a reference into the parsed temporary would dangle after this statement.
	const json a = json::parse(r.out)["actuator"];
	EXPECT_EQ(a["name"], "quarv_ov16885_fp5510a");
	EXPECT_EQ(a["layout"], 64);
	EXPECT_EQ(a["before"]["total_steps"], 460);
	EXPECT_EQ(a["after"]["initial_code"], json::parse(r.out)["af"]["infinity_dac"]);
}

struct ActuatorCase {
	const char *name;
	unsigned layout;
	const char *vendor;
	int initial_code;
	int total_steps;
	// Needs exactly these two entries in this order, as the test indexes 0 and 1 without a check.
	std::vector<unsigned> first_write; /* register, value */
};

void PrintTo(const ActuatorCase &c, std::ostream *os)
{
	*os << c.name;
}

class ActuatorTest : public ::testing::TestWithParam<ActuatorCase>
{
};

// Checks one table through both outputs, JSON first and then text, so the two cannot drift apart.
// The address 0x18 and the four init writes are the same for both cases and therefore not part of
// ActuatorCase.
TEST_P(ActuatorTest, TableIsShownFromItsLibrary)
{
	const ActuatorCase &c = GetParam();
	ScratchFolder scratch;
	const CamhostResult js = run_camhost({ "actuator", c.name, "--json" }, scratch.path());
	ASSERT_EQ(js.status, 0) << js.err;
	const json report = json::parse(js.out);
	EXPECT_EQ(report["layout"], c.layout);
	const json &t = report["table"];
	EXPECT_EQ(t["vendor_name"], c.vendor);
	EXPECT_EQ(t["actuator_name"], c.name);
	EXPECT_EQ(t["bus_address"], 0x18);
	EXPECT_EQ(t["init_count"], 4);
	EXPECT_EQ(t["init_settings"][0]["address"], c.first_write[0]);
	EXPECT_EQ(t["init_settings"][0]["value"], c.first_write[1]);
	EXPECT_EQ(t["tuning"]["initial_code"], c.initial_code);
	EXPECT_EQ(t["tuning"]["total_steps"], c.total_steps);
	EXPECT_EQ(t["tuning"]["regions"].size(), 1u);
	// The last threshold of the single region has to end at the total step count, or some steps
	// would belong to no region.
	EXPECT_EQ(t["tuning"]["step_thresholds"][0].back(), c.total_steps);

	const CamhostResult text = run_camhost({ "actuator", c.name }, scratch.path());
	ASSERT_EQ(text.status, 0) << text.err;
	EXPECT_NE(text.out.find(std::to_string(c.layout) + "-byte name fields"), std::string::npos)
		<< text.out;
	EXPECT_NE(text.out.find("initial code   " + std::to_string(c.initial_code)),
		  std::string::npos)
		<< text.out;
}

INSTANTIATE_TEST_SUITE_P(
	Tables, ActuatorTest,
	::testing::Values(
		ActuatorCase{ "quarv_ov16885_fp5510a", 64, "abico", 136, 460, { 0xec, 0xa3 } },
		ActuatorCase{ "quarv_imx376_ofilm_back_ii_dw9763",
			      70,
			      "dongwoon",
			      222,
			      567,
			      { 0x02, 0x02 } }),
	[](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace camtest
