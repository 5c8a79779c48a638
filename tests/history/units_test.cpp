// SPDX-License-Identifier: Apache-2.0
/* The history's small pieces in process: drift rules, weeks, URLs, spreadsheet cells, calibration hash. */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "model/calibration_hash.h"
#include "history/drift.h"
#include "history/queries.h"
#include "history/store.h"
#include "tests/bench/module_facts.h"

namespace camtest {
namespace {

// Checks the history's pure functions on fixed inputs, with no database and no camhost process.
// Most tests are tables of input and expected result, run through a single function, with the
// input printed on a mismatch. The hash test instead changes one byte at a time in a made-up image
// for each known module. No test depends on another or on their order.
TEST(DriftRules, EachRuleFiresWhereItsPatternCompletes)
{
	struct series {
		const char *what;
		std::vector<double> medians;
		std::vector<std::vector<int>> rules;
	};
	/* Twenty baseline groups with mean 0 and sample deviation 1: +-a alternately. */
	const double a = std::sqrt(19.0 / 20.0);
	// The squares add up to 20 * 19/20 = 19, and divided by n - 1 = 19 that is a variance of 1, so
	// the tail values below read directly as sigmas.
	std::vector<double> base;
	// The last one, at index 19, is negative, so a run of positive tail values starts counting
	// afresh. Each is about 0.975 from the centre and so stays inside 1 sigma.
	for (int i = 0; i < 20; i++)
		base.push_back(i % 2 ? -a : a);
	auto with = [&](std::vector<double> tail) {
		std::vector<double> v = base;
		v.insert(v.end(), tail.begin(), tail.end());
		return v;
	};
	// One list per median: twenty empty ones for the baseline, then those of the tail.
	auto expect = [&](std::vector<std::vector<int>> tail) {
		std::vector<std::vector<int>> r(20);
		r.insert(r.end(), tail.begin(), tail.end());
		return r;
	};
	// Each rule is expected only at the median that completes it: in 2.5, 0, 2.1 the third is the
	// second of three beyond 2 sigma, so rule 2 stands there and not at 2.5. The sides count
	// separately, and a value exactly on the centre ends a run.
	const series cases[] = {
		{ "within", with({ 0.5, -0.5, 2.9 }), expect({ {}, {}, {} }) },
		{ "beyond 3 sigma, both sides", with({ 3.01, -3.5 }), expect({ { 1 }, { 1 } }) },
		{ "two of three beyond 2 sigma", with({ 2.5, 0, 2.1 }), expect({ {}, {}, { 2 } }) },
		{ "two beyond 2 sigma on opposite sides", with({ 2.5, -2.5, 0 }),
		  expect({ {}, {}, {} }) },
		{ "four of five beyond 1 sigma", with({ 1.5, 1.2, 0.5, 1.1, 1.9 }),
		  expect({ {}, {}, {}, {}, { 3 } }) },
		{ "eight on one side", with({ 0.1, 0.2, 0.1, 0.3, 0.1, 0.2, 0.1, 0.4 }),
		  expect({ {}, {}, {}, {}, {}, {}, {}, { 4 } }) },
		{ "seven on one side, then the centre",
		  with({ 0.1, 0.2, 0.1, 0.3, 0.1, 0.2, 0.1, 0 }),
		  expect({ {}, {}, {}, {}, {}, {}, {}, {} }) },
	};
	for (const series &c : cases) {
		const history::drift d = history::western_electric(c.medians);
		// The tail must stay out of the baseline, or its outliers would shift the centre and widen
		// the limits they are judged by.
		EXPECT_EQ(d.baseline, 20u) << c.what;
		EXPECT_NEAR(d.centre, 0.0, 1e-12) << c.what;
		EXPECT_NEAR(d.sigma, 1.0, 1e-12) << c.what;
		/* The alternating baseline itself completes no rule. */
		EXPECT_EQ(d.rules, c.rules) << c.what;
	}
}

TEST(DriftRules, ShortSeriesTakeWhatThereIs)
{
	const history::drift none = history::western_electric(std::vector<double>{});
	EXPECT_EQ(none.baseline, 0u);
	EXPECT_TRUE(none.rules.empty());
	const history::drift one = history::western_electric(std::vector<double>{ 4.0 });
	EXPECT_EQ(one.baseline, 1u);
	EXPECT_EQ(one.centre, 4.0);
	// A single median still gets its own list of rules, an empty one.
	EXPECT_EQ(one.rules, std::vector<std::vector<int>>(1));
	/* No spread at all: any other median is beyond. */
	std::vector<double> flat(20, 1.0);
	// Twenty times 1.0 averages without rounding, so sigma is exactly 0, both limits fall on the
	// centre and even 1e-9 above it fires rule 1.
	flat.push_back(1.0 + 1e-9);
	const history::drift d = history::western_electric(flat);
	EXPECT_EQ(d.sigma, 0.0);
	EXPECT_EQ(d.rules.back(), (std::vector<int>{ 1 }));
}

TEST(HistoryCalendar, WeeksAreIsoWeeksAndImpossibleDatesFallBack)
{
	// An ISO week belongs to the year of its Thursday. Monday 2019-12-30 has its Thursday on
	// 2020-01-02, hence 2020-W01; Sunday 2021-01-03 has it on 2020-12-31, hence 2020-W53.
	const std::pair<const char *, const char *> weeks[] = {
		{ "2019-06-15", "2019-W24" }, { "2019-12-30", "2020-W01" },
		{ "2021-01-03", "2020-W53" }, { "2021-01-04", "2021-W01" },
		{ "2024-02-29", "2024-W09" }, { "2026-12-31", "2026-W53" },
		{ "2000-01-01", "1999-W52" },
	};
	for (const auto &[day, week] : weeks)
		EXPECT_EQ(history::iso_week(day), week) << day;
	// A date that is not in the calendar gives way to the day of the timestamp passed beside it:
	// 29 February stands in 2020 but not in 2019.
	const std::pair<const char *, const char *> days[] = {
		{ "2019-06-15", "2019-06-15" }, { "2019-02-29", "2026-03-01" },
		{ "2020-02-29", "2020-02-29" }, { "2019-13-01", "2026-03-01" },
		{ "2019-04-31", "2026-03-01" }, { "", "2026-03-01" },
		{ "2183-183-1", "2026-03-01" },
	};
	for (const auto &[built, day] : days)
		EXPECT_EQ(history::day_of(built, "2026-03-01T08:15:00Z"), day) << built;
}

TEST(HistoryUrl, EnginesFromTheUrlAndNoPasswordInMessages)
{
	using engine = history::history_url::engine;
	struct url_case {
		const char *url;
		engine kind;
		const char *target, *shown;
	};
	// target keeps the password, for connecting; shown is for messages. A password before the host
	// disappears with its colon, while one in the query becomes "..." and leaves the parameters
	// around it alone. For SQLite the prefix is cut from target but kept in shown.
	const url_case cases[] = {
		{ "h.db", engine::sqlite, "h.db", "h.db" },
		{ "sqlite:/srv/h.db", engine::sqlite, "/srv/h.db", "sqlite:/srv/h.db" },
		{ "postgresql://qa@db.line3/history", engine::postgresql,
		  "postgresql://qa@db.line3/history", "postgresql://qa@db.line3/history" },
		{ "postgresql://qa:s3cret@db/history", engine::postgresql,
		  "postgresql://qa:s3cret@db/history", "postgresql://qa@db/history" },
		{ "postgres://qa:p%40ss@db:5433/h?sslmode=require", engine::postgresql,
		  "postgres://qa:p%40ss@db:5433/h?sslmode=require",
		  "postgres://qa@db:5433/h?sslmode=require" },
		{ "postgresql:///h?host=/run/pg&password=s3cret&user=qa", engine::postgresql,
		  "postgresql:///h?host=/run/pg&password=s3cret&user=qa",
		  "postgresql:///h?host=/run/pg&password=...&user=qa" },
		{ "postgresql://db/h?password=s3cret", engine::postgresql,
		  "postgresql://db/h?password=s3cret", "postgresql://db/h?password=..." },
	};
	for (const url_case &c : cases) {
		const history::history_url u = history::parse_url(c.url);
		EXPECT_EQ(u.kind, c.kind) << c.url;
		EXPECT_EQ(u.target, c.target) << c.url;
		EXPECT_EQ(u.shown, c.shown) << c.url;
	}
}

TEST(HistoryExport, CellsThatLookLikeFormulasKeepALeadingQuote)
{
	// Only the first character decides, so a=b stays as it is. The quote goes in before the CSV
	// quoting: =a,b becomes '=a,b and is then wrapped in double quotes for its comma. A carriage
	// return needs that wrapping too, a tab does not.
	const std::pair<const char *, const char *> cells[] = {
		{ "lot/a.bin", "lot/a.bin" },
		{ "=HYPERLINK(x)", "'=HYPERLINK(x)" },
		{ "+1", "'+1" },
		{ "-1", "'-1" },
		{ "@SUM(A1)", "'@SUM(A1)" },
		{ "\tx", "'\tx" },
		{ "\rx", "\"'\rx\"" },
		{ "a=b", "a=b" },
		{ "=a,b", "\"'=a,b\"" },
		{ "say \"hi\"", "\"say \"\"hi\"\"\"" },
		{ "", "" },
	};
	for (const auto &[text, cell] : cells)
		EXPECT_EQ(history::spreadsheet_cell(text), cell) << text;
}

TEST(CalibrationHash, LeavesTheIdentityOutAndCoversEveryBlock)
{
	for (const ModuleFacts &m : all_module_facts()) {
		const family_layout &layout = *camhost::find_module(m.name)->layout;
		std::vector<uint8_t> image(m.image_bytes);
		// The step of 7 makes neighbouring bytes differ, wrapping at 256: byte 36 is 255 and byte
		// 37 is 6.
		for (size_t i = 0; i < image.size(); i++)
			image[i] = uint8_t(i * 7 + 3);
		const uint64_t h = camhost::calibration_hash(layout, image);
		/* The identity: bytes 1-4 (module id, year, month, day), or the whole block they lie in. */
		const size_t identity_end =
			m.identity_block ? block_named(m, m.identity_block).checksum + 1 : 5;
		// Starts at byte 0, so that byte must not affect the hash either, although the identity
		// begins at 1.
		for (size_t i = 0; i < identity_end; i++) {
			std::vector<uint8_t> other = image;
			// Flipping bits with a nonzero mask is sure to change the byte, and a fresh copy each
			// time keeps it to that one byte.
			other[i] ^= 0x5a;
			EXPECT_EQ(camhost::calibration_hash(layout, other), h)
				<< m.name << " byte " << i;
		}
		for (const Block &b : m.blocks) {
			// Left out because a change to the identity must not move the hash.
			if (std::string(b.name) == "module_info")
				continue;
			// The first and last data bytes catch a range that is one short at either end; the
			// flag and checksum must count as well.
			for (size_t i : { b.flag, b.first, b.last, b.checksum }) {
				std::vector<uint8_t> other = image;
				other[i] ^= 0x5a;
				EXPECT_NE(camhost::calibration_hash(layout, other), h)
					<< m.name << " " << b.name << " byte " << i;
			}
		}
	}
}

} // namespace
} // namespace camtest
