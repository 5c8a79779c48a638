// SPDX-License-Identifier: Apache-2.0
/*
 * The text of run and check from reports that lack a value: the value is
 * said to be missing, never shown as 0, and the rest of the line stays.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

#include "camhost/run/text_report.h"

namespace camtest {
namespace {

using nlohmann::json;

// True only when some line of text equals line in full; a longer line that merely contains it does
// not count. getline drops the newline, so the expected strings carry none.
bool has_line(const std::string &text, const std::string &line)
{
	std::istringstream lines(text);
	for (std::string l; std::getline(lines, l);)
		if (l == line)
			return true;
	return false;
}

// A block whose flag, range and checksum are all filled in and agree, so the gaps in a report come
// only from the values passed in.
json block(const char *name, json values)
{
	// The json library makes a braced list an object when each element is a pair led by a string,
	// and an array otherwise, so range stays the array [3683, 3694]. Empty lists are spelled
	// json::array() because empty braces would not give an array.
	return { { "name", name },
		 { "status", "valid" },
		 { "flag_offset", 3682 },
		 { "flag", 1 },
		 { "present", true },
		 { "range", { 3683, 3694 } },
		 { "checksum_offset", 3695 },
		 { "checksum_stored", 200 },
		 { "checksum_expected", 200 },
		 { "checksum_ok", true },
		 { "values", std::move(values) },
		 { "warnings", json::array() } };
}

TEST(TextReport, CheckSaysAMissingValueAndKeepsTheOthers)
{
	json report = { { "module", "quarv_imx486_ofilm_ii" },
			{ "kind", "rear main" },
			{ "file", "d.bin" },
			{ "bytes", 7158 },
			{ "valid", true } };
	report["identity"] = { { "date", "2019-06-15" }, { "warnings", json::array() } };
	// Each block lacks something else: aec the aux gain, awb the value beside raw 696 and the
	// Gb/Gr form, af the macro code. The full R/Gr ratio is 614 / 1024 = 0.599609375, expected
	// with six decimals.
	report["blocks"] = {
		block("aec", { { "brightness_ratio", 1060 },
			       { "master_gain", 256 },
			       { "master_linecount", 2000 },
			       { "aux_linecount", 1980 } }),
		block("awb", { { "r_over_gr", { { "raw", 614 }, { "value", 0.599609375 } } },
			       { "b_over_gr", { { "raw", 696 } } },
			       { "gb_over_gr", { { "raw", 1024 }, { "value", 1.0 } } } }),
		block("af", { { "infinity", 300 }, { "down", 1 }, { "up", 2 }, { "up_down", 3 } }),
	};
	const std::string text = camhost::check_text(report);
	// The flag and checksum lines read alike for all three blocks, so a match shows that at least
	// one block printed them.
	const char *lines[] = {
		"identity  module missing, made 2019-06-15 (no flag, no checksum)",
		"  values    brightness ratio 1060, master gain 256 / 2000 lines, aux gain missing / 1980 lines",
		"  values    R/Gr 0.599609 (614), B/Gr missing (696), Gb/Gr 1.000000 (1024), Gb/Gr form missing",
		"  values    infinity 300, macro missing, down 1, up 2, up_down 3",
		"  flag      byte 3682 = 0x01 (present)",
		"  checksum  byte 3695 over 3683-3694: stored 0xc8 (200), expected 0xc8 (200)",
	};
	// EXPECT does not end the loop, so one run names every line that is absent, each with the full
	// text.
	for (const char *line : lines)
		EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
}

TEST(TextReport, RunSaysAMissingRecordValue)
{
	// Left out are the image size, five calib item flags, b_over_gr and the AF infinity code. The
	// step lists are present but empty, so their counts are a true 0 and must not turn into
	// "missing".
	const json report = {
		{ "module", "quarv_imx486_ofilm_ii" },
		{ "kind", "rear main" },
		{ "library", "lib.so" },
		{ "image", { { "source", "file" }, { "path", "d.bin" } } },
		{ "properties", json::object() },
		{ "power_up", json::array() },
		{ "read", json::array() },
		{ "power_down", json::array() },
		{ "identity",
		  { { "module_id", 7 }, { "date", "2019-06-15" }, { "source", "module_info_t" } } },
		{ "calib_items", { { "is_afc", 1 }, { "is_wbc", 1 } } },
		{ "white_balance",
		  { { "r_over_gr", 0.6 }, { "gr_over_gb", 1.0 }, { "copies_equal", true } } },
		{ "af", { { "calibrated", true }, { "macro_dac", 600 }, { "starting_dac", 300 } } },
		{ "lens_shading", { { "written", false } } },
		{ "actuator", { { "name", nullptr }, { "adjustment", { { "called", false } } } } },
		{ "export_dir", "exports" },
		{ "exports", json::array() },
		{ "log", { { "lines", json::array() } } },
	};
	const std::string text = camhost::run_text(report, true);
	const char *lines[] = {
		"  image    file d.bin, missing bytes",
		"host steps     0 power-up, 0 read, 0 power-down; missing OTP bytes handed to the library",
		("calib items    is_afc 1, is_wbc 1, is_lsc missing, is_dual missing (is_insensor missing, "
		 "is_dpc missing, is_ois missing)"),
		"white balance  R/Gr 0.600000, B/Gr missing, Gr/Gb 1.000000",
		"AF codes       macro 600, infinity missing, starting 300",
		"log (0 lines, shown without --brief)",
	};
	for (const char *line : lines)
		EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
}

} // namespace
} // namespace camtest
