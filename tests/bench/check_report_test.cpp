// SPDX-License-Identifier: Apache-2.0
/*
 * check's report as JSON text (camhost/check/image_check.h) and the lot's
 * record around it (camhost/lot/lot_report.h), in process: whole texts
 * of small reports, and on images of every module the one property the
 * text must have to be what nlohmann-json wrote before: it is its own
 * dump, keys sorted, numbers and strings as nlohmann writes them.
 */
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "camhost/check/image_check.h"
#include "camhost/lot/lot_report.h"
#include "tests/kit/otp_image.h"
#include "tests/bench/module_facts.h"

namespace {

using nlohmann::json;

std::string dumped(const json &value)
{
	return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

const camhost::module_desc &module(const std::string &name)
{
	const camhost::module_desc *m = camhost::find_module(name);
	EXPECT_NE(m, nullptr) << name;
	return *m;
}

TEST(CheckReportText, GridSummaryInKeyOrderWithItsFalloffAsADouble)
{
	camhost::grid_stats<int32_t> s;
	s.min = -3;
	s.max = 900;
	s.centre = 400;
	s.min_row = 12;
	s.min_column = 16;
	s.corners = { 400, 500, 600, 700 };
	s.falloff = 1.0;
	std::string text;
	camhost::json_writer w(text);
	camhost::write_grid_summary(w, s);
	EXPECT_EQ(text, R"({"centre":400,"corners":[400,500,600,700],"falloff":1.0,"max":900,)"
			R"("min":-3,"min_at":{"column":16,"row":12}})");
}

/*
 * A report made by hand: an unsealed key ("identity") among the report's
 * own members, its warnings among its values, a block with each kind of
 * value and a block whose flag is not set.
 */
camhost::check_report small_report()
{
	static const layout_block kAwb{ "awb", { 86, 87, 101, 102 } };
	static const layout_block kLsc{ "lsc", { 130, 131, 1902, 1903 } };
	camhost::check_report r{ &module("quarv_imx486_ofilm_ii"), {}, {}, false };
	r.keys.push_back({ "identity",
			   { { "date", std::string("2019-06-15") }, { "module_id", int64_t(7) } },
			   { "manufacturing date 2019-06-15: \"odd\"" } });
	r.keys.push_back({ "aaa", { { "x", int64_t(1) }, { "zz", int64_t(2) } }, {} });
	camhost::block_check awb{ &kAwb, { 1, 0x2a, 0x2a }, {}, { "a warning" } };
	awb.values = { { "gb_over_gr", camhost::scaled_reading{ 1024, 1.0 } },
		       { "list", std::vector<int32_t>{ -1, 0, 65535 } },
		       { "r_over_gr", camhost::scaled_reading{ 614, 0.599609375 } },
		       { "serial", std::string("0a0b") } };
	r.blocks.push_back(awb);
	r.blocks.push_back({ &kLsc, { 3, 0x10, 0x11 }, {}, {} });
	return r;
}

TEST(CheckReportText, WholeReportInKeyOrder)
{
	const std::string text = camhost::check_report_text(small_report());
	EXPECT_EQ(
		text,
		R"({"aaa":{"warnings":[],"x":1,"zz":2},)"
		R"("blocks":[{"checksum_expected":42,"checksum_offset":102,"checksum_ok":true,)"
		R"("checksum_stored":42,"flag":1,"flag_offset":86,"name":"awb","present":true,)"
		R"("range":[87,101],"status":"valid","values":{"gb_over_gr":{"raw":1024,"value":1.0},)"
		R"("list":[-1,0,65535],"r_over_gr":{"raw":614,"value":0.599609375},"serial":"0a0b"},)"
		R"("warnings":["a warning"]},)"
		R"({"checksum_expected":17,"checksum_offset":1903,"checksum_ok":false,)"
		R"("checksum_stored":16,"flag":3,"flag_offset":130,"name":"lsc","present":false,)"
		R"("range":[131,1902],"status":"bad flag","values":{},"warnings":[]}],)"
		R"("identity":{"date":"2019-06-15","module_id":7,)"
		R"("warnings":["manufacturing date 2019-06-15: \"odd\""]},)"
		R"("kind":"rear main","module":"quarv_imx486_ofilm_ii","valid":false})");
}

TEST(CheckReportText, RecordOfADumpAndOfAFileThatIsNone)
{
	camhost::dump_summary d;
	d.path = "lot/\xff\x01name\xc3\xa9.bin";
	d.is_dump = true;
	d.valid = false;
	d.bytes = 8192;
	d.hash = 0x0123456789abcdefull;
	d.identity = "";
	d.cross_checked = true;
	d.cross = { { "awb.r_over_gr", "0.6", "0.5996" } };
	const camhost::check_report r = small_report();
	const std::string check = camhost::check_report_text(r);
	EXPECT_EQ(camhost::dump_record_text(d, &r),
		  R"({"bytes":8192,"check":)" + check +
			  R"(,"cross_check":[{"decoder":"0.5996","field":"awb.r_over_gr",)"
			  R"("library":"0.6"}],"hash":"0123456789abcdef","identity":null,)"
			  "\"path\":\"lot/\xef\xbf\xbd\\u0001name\xc3\xa9.bin\",\"valid\":false}");

	d.identity = "07 2019-06-15";
	d.cross_checked = false;
	d.valid = true;
	EXPECT_EQ(camhost::dump_record_text(d, &r),
		  R"({"bytes":8192,"check":)" + check +
			  R"(,"hash":"0123456789abcdef","identity":"07 2019-06-15",)"
			  "\"path\":\"lot/\xef\xbf\xbd\\u0001name\xc3\xa9.bin\",\"valid\":true}");

	camhost::dump_summary none;
	none.path = "lot/readme.txt";
	none.reason = "10 bytes; a rear main image has 8192";
	EXPECT_EQ(camhost::dump_record_text(none, nullptr),
		  R"({"path":"lot/readme.txt","reason":"10 bytes; a rear main image has 8192",)"
		  R"("valid":false})");
}

/*
 * Random images, every block sealed or left as it falls: values of every
 * kind, warnings, bad flags. The text parses and is its own dump.
 */
TEST(CheckReportText, EveryModulesReportIsItsOwnDump)
{
	std::mt19937 random(3);
	for (const std::string &name : camtest::module_names()) {
		const camtest::ModuleFacts &facts = camtest::facts_for(name);
		for (int n = 0; n < 40; n++) {
			camtest::OtpImage image(facts.image_bytes);
			for (uint8_t &b : image.bytes())
				b = uint8_t(random() % (n % 2 ? 256 : 4));
			for (const camtest::Block &b : facts.blocks)
				if (random() % 4 != 0)
					image.seal(b.flag, b.first, b.last, b.checksum);
			const std::string text = camhost::check_report_text(
				camhost::check_image(module(name), image.bytes()));
			ASSERT_EQ(text, dumped(json::parse(text))) << name << " image " << n;
		}
	}
}

} // namespace
