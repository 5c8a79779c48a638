// SPDX-License-Identifier: Apache-2.0
/*
 * The lot's per-quantity figures on values small enough to rank by hand,
 * given unsorted: extremes, 1st and 99th percentiles and the median
 * interpolated between the closest ranks, and the median absolute
 * deviation; how the findings past those listed are counted, and the
 * blocks by their status.
 */
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camhost/lot/lot_stats.h"

namespace {

struct stats_case {
	const char *what;
	std::vector<double> values;
	double min, p1, median, p99, max, mad;
};

TEST(LotStats, FiguresOfUnsortedValues)
{
	for (const stats_case &c : {
		     /* ranks 0.04, 2 and 3.96 of 1 2 3 4 5; deviations 2 1 0 1 2 */
		     stats_case{ "odd", { 5, 1, 4, 2, 3 }, 1, 1.04, 3, 4.96, 5, 1 },
		     /* ranks 0.03, 1.5 and 2.97 of 1 2 3 100; deviations 1.5 0.5 0.5 97.5 */
		     stats_case{ "even", { 3, 100, 1, 2 }, 1, 1.03, 2.5, 97.09, 100, 1 },
		     stats_case{ "one", { 7 }, 7, 7, 7, 7, 7, 0 },
		     /* 1 to 30 shuffled (7i mod 31): ranks 0.29, 14.5 and 28.71; deviations 0.5, 0.5, 1.5, 1.5, ... 14.5 */
		     stats_case{ "thirty, shuffled",
				 { 7,  14, 21, 28, 4,  11, 18, 25, 1,  8,  15, 22, 29, 5,  12,
				   19, 26, 2,  9,  16, 23, 30, 6,  13, 20, 27, 3,  10, 17, 24 },
				 1,
				 1.29,
				 15.5,
				 29.71,
				 30,
				 7.5 },
		     /* ties: 2 2 2 9, median rank 1.5 between two 2s */
		     stats_case{ "ties", { 2, 9, 2, 2 }, 2, 2, 2, 8.79, 9, 0 },
	     }) {
		const camhost::quantity_stats s = camhost::describe_values(c.values);
		EXPECT_EQ(s.count, c.values.size()) << c.what;
		EXPECT_EQ(s.min, c.min) << c.what;
		EXPECT_DOUBLE_EQ(s.p1, c.p1) << c.what;
		EXPECT_DOUBLE_EQ(s.median, c.median) << c.what;
		EXPECT_DOUBLE_EQ(s.p99, c.p99) << c.what;
		EXPECT_EQ(s.max, c.max) << c.what;
		EXPECT_DOUBLE_EQ(s.mad, c.mad) << c.what;
	}
	const camhost::quantity_stats none = camhost::describe_values({});
	EXPECT_EQ(none.count, 0u);
	EXPECT_EQ(none.median, 0);
}

struct unlisted_case {
	const char *what;
	std::vector<camhost::finding_kind> listed_kinds; /* a.findings, worst first */
	std::array<size_t, camhost::kFindingKinds> counts;
	size_t listed;
	const char *text;
};

/* What the text summary and the page say of the findings past those they list. */
TEST(LotStats, FindingsNotListedAreCountedByKind)
{
	using k = camhost::finding_kind;
	/* library, not a dump, invalid, warning, duplicate, same calibration, outlier */
	for (const unlisted_case &c : {
		     unlisted_case{ "none", {}, {}, 0, "" },
		     unlisted_case{ "all listed",
				    { k::invalid, k::outlier },
				    { 0, 0, 1, 0, 0, 0, 1 },
				    2,
				    "" },
		     unlisted_case{ "cut inside a kind",
				    { k::not_a_dump, k::invalid, k::invalid },
				    { 0, 1, 5, 0, 0, 0, 3 },
				    2,
				    "7 more: 4 invalid, 3 outlier" },
		     unlisted_case{
			     "none listed, every kind named",
			     {},
			     { 1, 2, 3, 4, 5, 6, 7 },
			     0,
			     "28 more: 1 library differs, 2 not a dump, 3 invalid, 4 warning, "
			     "5 duplicate, 6 same calibration, 7 outlier" },
		     unlisted_case{ "more rows than findings",
				    { k::library, k::warning },
				    { 1, 0, 0, 3, 0, 0, 0 },
				    500,
				    "2 more: 2 warning" },
	     }) {
		camhost::lot_analysis a;
		for (size_t i = 0; i < c.listed_kinds.size(); i++)
			a.findings.push_back({ c.listed_kinds[i], i, "" });
		a.finding_counts = c.counts;
		EXPECT_EQ(camhost::unlisted_findings(a, c.listed), c.text) << c.what;
	}
}

/* A family of one identity block that screens only the module id: no lens shading. */
constexpr layout_screen kNone[] = { { .key = "identity", .name = "module_id" } };
constexpr layout_field kFields[] = {
	{ .key = "identity", .name = "module_id", .offset = 1, .count = 1 },
	{ .key = "identity", .name = "year", .offset = 2, .count = 1, .unit = "year" },
	{ .key = "identity", .name = "month", .offset = 3, .count = 1, .unit = "month" },
	{ .key = "identity", .name = "day", .offset = 4, .count = 1, .unit = "day" },
};
constexpr layout_block kBlocks[] = {
	{ .name = "identity", .bytes = { .flag = 0, .first = 1, .last = 4, .checksum = 5 } },
};
const family_layout kLayout = { .family = "plain",
				.title = "plain",
				.image_bytes = 6,
				.blocks = kBlocks,
				.fields = kFields,
				.exports = {},
				.screened = kNone };

/*
 * A family whose description screens no lens shading has no median module
 * (and the page says so); the lot's other figures stand. Before, the median
 * module was looked for at the first falloff quantity even when there was none.
 */
TEST(LotStats, AFamilyWithoutShadingHasNoMedianModule)
{
	const camhost::module_desc module{ "plain_module", nullptr, &kLayout };
	std::vector<camhost::dump_summary> dumps(3);
	for (size_t i = 0; i < dumps.size(); i++) {
		dumps[i].path = "d" + std::to_string(i);
		dumps[i].is_dump = true;
		dumps[i].valid = true;
		dumps[i].block_status.push_back(camhost::block_status::valid);
		dumps[i].values = { double(i) };
	}
	const camhost::lot_analysis a = camhost::analyse_lot(module, dumps, 5.0);
	EXPECT_FALSE(a.median_module.has_value());
	ASSERT_EQ(a.quantities.size(), 1u);
	EXPECT_EQ(a.stats[0].count, 3u);
	EXPECT_EQ(a.stats[0].median, 1.0);
	EXPECT_EQ(a.dumps, 3u);
}

/* The block table counts each status apart: 1 valid, 2 empty, 3 bad flags, 4 bad checksums. */
TEST(LotStats, BlocksAreCountedByTheirStatus)
{
	using st = camhost::block_status;
	const camhost::module_desc module{ "plain_module", nullptr, &kLayout };
	std::vector<camhost::dump_summary> dumps;
	for (const st status : { st::valid, st::empty, st::empty, st::bad_flag, st::bad_flag,
				 st::bad_flag, st::checksum_mismatch, st::checksum_mismatch,
				 st::checksum_mismatch, st::checksum_mismatch }) {
		camhost::dump_summary &d = dumps.emplace_back();
		d.path = "d" + std::to_string(dumps.size());
		d.is_dump = true;
		d.valid = status == st::valid;
		d.block_status.push_back(status);
		d.values = { d.valid ? 1.0 : std::nan("") };
	}
	const camhost::lot_analysis a = camhost::analyse_lot(module, dumps, 5.0);
	ASSERT_EQ(a.blocks.size(), 1u);
	EXPECT_EQ(a.blocks[0].valid, 1u);
	EXPECT_EQ(a.blocks[0].empty, 2u);
	EXPECT_EQ(a.blocks[0].bad_flag, 3u);
	EXPECT_EQ(a.blocks[0].bad_checksum, 4u);
	EXPECT_EQ(a.valid, 1u);
}

} // namespace
