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
	camhost::json_chars t;
	camhost::put_grid_summary(t, s);
	EXPECT_EQ(t.text(), R"({"centre":400,"corners":[400,500,600,700],"falloff":1.0,"max":900,)"
			    R"("min":-3,"min_at":{"column":16,"row":12}})");
}

/*
 * A small family made for the test, so that the whole report can be
 * written out: two keys no block seals (one sorts before "blocks", the
 * identity with its date after it), a block with a value of each kind
 * and warnings, a block written out as a side file, and a block whose
 * flag is not set.
 */
constexpr field_grid kTestGrid = {
	.columns = kGridColumns, .rows = kGridRows, .channels = 1, .centre_lowest = true
};
constexpr layout_block kTestBlocks[] = {
	{ .name = "awb", .bytes = { .flag = 8, .first = 9, .last = 20, .checksum = 21 } },
	{ .name = "side", .bytes = { .flag = 22, .first = 23, .last = 42, .checksum = 43 } },
	{ .name = "gains", .bytes = { .flag = 44, .first = 45, .last = 265, .checksum = 266 } },
};
constexpr layout_field kTestFields[] = {
	{ .key = "identity", .name = "module_id", .offset = 5, .encoding = field_encoding::u8 },
	{ .key = "identity",
	  .name = "year",
	  .offset = 2,
	  .encoding = field_encoding::u8,
	  .unit = "year",
	  .scale = kYearStored },
	{ .key = "identity",
	  .name = "month",
	  .offset = 3,
	  .encoding = field_encoding::u8,
	  .unit = "month" },
	{ .key = "identity",
	  .name = "day",
	  .offset = 4,
	  .encoding = field_encoding::u8,
	  .unit = "day" },
	{ .key = "aaa", .name = "zz", .offset = 1, .encoding = field_encoding::u8 },
	{ .key = "aaa", .name = "x", .offset = 0, .encoding = field_encoding::u8 },
	{ .key = "awb",
	  .name = "r_over_gr",
	  .offset = 9,
	  .scale = kWbRatioStored,
	  .range = kPlausibleWbRatio,
	  .label = "R/Gr" },
	{ .key = "awb",
	  .name = "gb_over_gr",
	  .offset = 11,
	  .scale = kWbRatioStored,
	  .range = kPlausibleWbRatio },
	{ .key = "awb",
	  .name = "list",
	  .offset = 13,
	  .encoding = field_encoding::be16_signed,
	  .count = 3,
	  .stride = 2 },
	{ .key = "awb",
	  .name = "serial",
	  .offset = 19,
	  .encoding = field_encoding::bytes,
	  .count = 2 },
	{ .key = "gains",
	  .name = "g",
	  .offset = 45,
	  .encoding = field_encoding::u8,
	  .count = kGridPoints,
	  .stride = 1,
	  .grid = kTestGrid,
	  .label = "G" },
};
constexpr layout_export kTestExports[] = {
	{ .file = "side.bin", .block = "side", .first = 23, .bytes = 20 }
};
constexpr family_layout kTestFamily = { .family = "test",
					.title = "test module",
					.image_bytes = 300,
					.blocks = kTestBlocks,
					.fields = kTestFields,
					.exports = kTestExports };
const camhost::module_desc kTestModule = { "test_module", nullptr, &kTestFamily };

std::vector<uint8_t> test_image()
{
	camtest::OtpImage image(300);
	std::vector<uint8_t> &b = image.bytes();
	b[0] = 1;
	b[1] = 2;
	b[2] = 19; /* 2019-13-15: a month no calendar has */
	b[3] = 13;
	b[4] = 15;
	b[5] = 7;
	b[9] = 0x14; /* R/Gr 5120 / 1024 = 5.0, above 4.0 */
	b[10] = 0x00;
	b[11] = 0x04; /* Gb/Gr 1024: 1.0 */
	b[12] = 0x00;
	b[13] = 0xff; /* -1, 0, 32767 */
	b[14] = 0xff;
	b[17] = 0x7f;
	b[18] = 0xff;
	b[19] = 0x0a;
	b[20] = 0x0b;
	image.seal(8, 9, 20, 21);
	for (uint8_t i = 0; i < 20; i++)
		b[size_t(23 + i)] = i;
	image.seal(22, 23, 42, 43);
	/* The gains: 100 everywhere, 90 at row 2 column 3, 120 at the centre (row 6, column 8). */
	std::fill(b.begin() + 45, b.begin() + 266, uint8_t(100));
	b[45 + 2 * 17 + 3] = 90;
	b[45 + 6 * 17 + 8] = 120;
	b[45] = 200; /* top left */
	b[44] = 3;   /* flag 3: the block is not valid, and has no values */
	return b;
}

TEST(CheckReportText, WholeReportInKeyOrder)
{
	std::vector<uint8_t> image = test_image();
	const std::string text = camhost::check_report_text(kTestModule, image);
	const std::string head =
		R"({"aaa":{"warnings":[],"x":1,"zz":2},)"
		R"("blocks":[{"checksum_expected":173,"checksum_offset":21,"checksum_ok":true,)"
		R"("checksum_stored":173,"flag":1,"flag_offset":8,"name":"awb","present":true,)"
		R"("range":[9,20],"status":"valid","values":{"gb_over_gr":{"raw":1024,"value":1.0},)"
		R"("list":[-1,0,32767],"r_over_gr":{"raw":5120,"value":5.0},"serial":"0a0b"},)"
		R"("warnings":["R/Gr 5.0000 is outside 0.2 to 4.0"]},)"
		R"({"checksum_expected":191,"checksum_offset":43,"checksum_ok":true,)"
		R"("checksum_stored":191,"flag":1,"flag_offset":22,"name":"side","present":true,)"
		R"("range":[23,42],"status":"valid","values":{"bytes":20,)"
		R"("head":"000102030405060708090a0b0c0d0e0f"},"warnings":[]},)";
	const std::string gains_unset =
		R"({"checksum_expected":26,"checksum_offset":266,"checksum_ok":false,)"
		R"("checksum_stored":0,"flag":3,"flag_offset":44,"name":"gains","present":false,)"
		R"("range":[45,265],"status":"bad flag","values":{},"warnings":[]}],)";
	const std::string tail =
		R"("identity":{"date":"2019-13-15","module_id":7,)"
		R"("warnings":["manufacturing date 2019-13-15: month 13 is outside 1 to 12"]},)"
		R"("kind":"test module","module":"test_module","valid":false})";
	EXPECT_EQ(text, head + gains_unset + tail);

	/* Sealed, the grid is its summary, and its centre above the minimum is warned. */
	camtest::OtpImage sealed(300);
	sealed.bytes() = image;
	sealed.seal(44, 45, 265, 266);
	EXPECT_EQ(
		camhost::check_report_text(kTestModule, sealed.bytes()),
		head +
			R"({"checksum_expected":26,"checksum_offset":266,"checksum_ok":true,)"
			R"("checksum_stored":26,"flag":1,"flag_offset":44,"name":"gains","present":true,)"
			R"("range":[45,265],"status":"valid","values":{"g":{"centre":120,)"
			R"("corners":[200,100,100,100],"falloff":1.0416666666666667,"max":200,"min":90,)"
			R"("min_at":{"column":3,"row":2}}},)"
			R"x("warnings":["gains g: centre 120 is not the grid's minimum 90 (row 2, column 3)"]}],)x" +
			R"("identity":{"date":"2019-13-15","module_id":7,)"
			R"("warnings":["manufacturing date 2019-13-15: month 13 is outside 1 to 12"]},)"
			R"("kind":"test module","module":"test_module","valid":true})");
}

/* The record as the lot writes it, from the states and grid summaries its screening read. */
std::string record_of(const camhost::dump_summary &d, const camhost::check_plan *plan,
		      const std::vector<uint8_t> &image)
{
	std::vector<camhost::block_state> states;
	for (const layout_block &b : kTestBlocks)
		states.push_back(camhost::read_block_state(image, b.bytes));
	camhost::grid_summaries grids;
	camhost::read_grid_summaries(image, kTestFamily, grids);
	return camhost::dump_record_text(d, plan, image, states, grids);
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
	const std::vector<uint8_t> image = test_image();
	const camhost::check_plan plan(kTestModule);
	const std::string check = camhost::check_report_text(kTestModule, image);
	EXPECT_EQ(record_of(d, &plan, image),
		  R"({"bytes":8192,"check":)" + check +
			  R"(,"cross_check":[{"decoder":"0.5996","field":"awb.r_over_gr",)"
			  R"("library":"0.6"}],"hash":"0123456789abcdef","identity":null,)"
			  "\"path\":\"lot/\xef\xbf\xbd\\u0001name\xc3\xa9.bin\",\"valid\":false}");

	d.identity = "07 2019-06-15";
	d.cross_checked = false;
	d.valid = true;
	EXPECT_EQ(record_of(d, &plan, image),
		  R"({"bytes":8192,"check":)" + check +
			  R"(,"hash":"0123456789abcdef","identity":"07 2019-06-15",)"
			  "\"path\":\"lot/\xef\xbf\xbd\\u0001name\xc3\xa9.bin\",\"valid\":true}");
	EXPECT_EQ(
		record_of(d, nullptr, image),
		R"({"bytes":8192,"check":null,"hash":"0123456789abcdef","identity":"07 2019-06-15",)"
		"\"path\":\"lot/\xef\xbf\xbd\\u0001name\xc3\xa9.bin\",\"valid\":true}");

	camhost::dump_summary none;
	none.path = "lot/readme.txt";
	none.reason = "10 bytes; a rear main image has 8192";
	EXPECT_EQ(camhost::dump_record_text(none, nullptr, {}, {}, {}),
		  R"({"path":"lot/readme.txt","reason":"10 bytes; a rear main image has 8192",)"
		  R"("valid":false})");
}

/* An array longer than the report's buffer: written whole, in its order, across the buffer's ends. */
TEST(CheckReportText, LongArrayWrittenWhole)
{
	static constexpr layout_block kTable[] = {
		{ .name = "table",
		  .bytes = { .flag = 0, .first = 1, .last = 600, .checksum = 601 } },
	};
	static constexpr layout_field kLong[] = {
		{ .key = "table", .name = "long", .offset = 1, .count = 300, .stride = 2 },
	};
	static constexpr family_layout kTableFamily = { .family = "table",
							.title = "table module",
							.image_bytes = 602,
							.blocks = kTable,
							.fields = kLong,
							.exports = {} };
	const camhost::module_desc table = { "table_module", nullptr, &kTableFamily };
	camtest::OtpImage image(602);
	std::string values;
	for (size_t i = 0; i < 300; i++) {
		/* 65535, 65534, ...: five digits each, 1,800 bytes in all */
		image.bytes()[1 + 2 * i] = 0xff;
		image.bytes()[2 + 2 * i] = uint8_t(0xff - i % 256);
		values += (i ? "," : "") + std::to_string(0xffff - i % 256);
	}
	image.seal(0, 1, 600, 601);
	const std::string text = camhost::check_report_text(table, image.bytes());
	EXPECT_NE(text.find(R"("values":{"long":[)" + values + "]},"), std::string::npos) << text;
	EXPECT_EQ(text, dumped(json::parse(text)));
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
			const std::string text =
				camhost::check_report_text(module(name), image.bytes());
			ASSERT_EQ(text, dumped(json::parse(text))) << name << " image " << n;
		}
	}
}

} // namespace
