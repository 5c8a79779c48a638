// SPDX-License-Identifier: Apache-2.0
/*
 * The history's commands on a small history of generated lots, in both
 * engines (this file is built into the SQLite and the PostgreSQL test
 * binaries): every value is worked out here from the dumps' bytes.
 */
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/bench/module_facts.h"
#include "tests/history/history_kit.h"

namespace camtest {
namespace {

using nlohmann::json;

// Drives camhost as a separate program: the tests write generated dumps to a scratch folder,
// screen them as lots into the history at url_, and read it back through the history commands or
// plain SQL. A LotInfo keeps the bytes and order of the files on disk, and expected results come
// from it, so a test that changes a file must keep the two in step or restore the file. Bin 1 is a
// pass, 2 unreadable, 3 an invalid block and 4 a copy. The later tests interrupt, crowd or refuse
// a recording and check that whole lots remain.
size_t passed(const LotInfo &lot)
{
	size_t n = 0;
	for (size_t i = 0; i < lot.files.size(); i++)
		n += expected_bin(lot, i) == 1 ? 1 : 0;
	return n;
}

/* The ISO week of a UTC time, as libc's strftime gives it. */
std::string libc_week(const std::string &day)
{
	// Takes YYYY-MM-DD by position. tm_year counts from 1900 and tm_mon from 0, hence the two
	// subtractions.
	std::tm t{};
	t.tm_year = std::stoi(day.substr(0, 4)) - 1900;
	t.tm_mon = std::stoi(day.substr(5, 2)) - 1;
	t.tm_mday = std::stoi(day.substr(8, 2));
	t.tm_hour = 12;
	const time_t when = timegm(&t);
	// strftime needs the weekday and the day of the year for the ISO week, and neither was set
	// above; the round trip through time_t fills them in.
	gmtime_r(&when, &t);
	char text[16];
	// %G is the year the ISO week belongs to, which can differ from the calendar year: 2019-12-30
	// is a Monday and gives 2020-W01.
	strftime(text, sizeof(text), "%G-W%V", &t);
	return text;
}

// Gives a yield as the text tables print it, with four decimals: 3 of 4 is 0.7500.
std::string fraction(double v)
{
	char text[32];
	snprintf(text, sizeof(text), "%.4f", v);
	return text;
}

TEST_F(HistoryTest, LotsListsEveryLotWithItsYieldInScreeningOrder)
{
	ASSERT_NO_FATAL_FAILURE(make_three_lots());
	const json lots = query_json({ "lots" });
	ASSERT_EQ(lots.size(), 3u);
	// Position i must match on both sides: lots_ is in the order of screening, and the answer has
	// to be too.
	for (size_t i = 0; i < 3; i++) {
		const LotInfo &lot = lots_[i];
		const json &l = lots[i];
		EXPECT_EQ(l["lot"], lot.name);
		EXPECT_EQ(l["module"], kModule);
		EXPECT_EQ(l["station"], lot.station);
		EXPECT_EQ(l["dumps"], lot.files.size());
		EXPECT_EQ(l["passed"], passed(lot));
		EXPECT_DOUBLE_EQ(l["yield"].get<double>(),
				 double(passed(lot)) / double(lot.files.size()));
		EXPECT_TRUE(std::regex_match(
			l["screened_at"].get<std::string>(),
			std::regex(
				"20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]Z")))
			<< l["screened_at"];
	}
	/* The text: aligned columns, numbers to the right. */
	const CamhostResult text = query({ "lots" });
	ASSERT_EQ(text.status, 0) << text.err;
	std::vector<std::string> expected = {
		"lot  module                 station  screened_at           dumps   yield"
	};
	// The widths follow the heading, with two spaces between columns. The screening time cannot be
	// known beforehand, so it is taken from the JSON answer; this part therefore checks the layout
	// and that both forms agree.
	for (size_t i = 0; i < 3; i++) {
		char line[256];
		snprintf(
			line, sizeof(line), "%-3s  %-21s  %-7s  %-20s  %5zu  %6s",
			lots_[i].name.c_str(), kModule, lots_[i].station.c_str(),
			lots[i]["screened_at"].get<std::string>().c_str(), lots_[i].files.size(),
			fraction(double(passed(lots_[i])) / double(lots_[i].files.size())).c_str());
		expected.push_back(line);
	}
	EXPECT_EQ(lines_of(text.out), expected);
}

TEST_F(HistoryTest, YieldGroupsFilesByLotStationBuildDayAndWeek)
{
	ASSERT_NO_FATAL_FAILURE(make_three_lots());
	// The first 10 characters of the time are the date. This one day stands in for any file too
	// short to hold a build date, so the tally relies on such files being in B, or on the lots
	// being screened on the same UTC day.
	const std::string b_day =
		query_json({ "lots" })[1]["screened_at"].get<std::string>().substr(0, 10);
	struct tally {
		size_t files = 0, passed = 0;
	};
	std::map<std::string, tally> by_station, by_day, by_week;
	for (const LotInfo &lot : lots_)
		for (size_t i = 0; i < lot.files.size(); i++) {
			const std::vector<uint8_t> &b = lot.files[i].bytes;
			/* Bytes 2-4: year - 2000, month, day; a file without them counts on its screening day. */
			char built[16];
			if (b.size() >= kRearImageBytes)
				snprintf(built, sizeof(built), "%04d-%02d-%02d", 2000 + b[2], b[3],
					 b[4]);
			const std::string day = b.size() >= kRearImageBytes ? built : b_day;
			const bool pass = expected_bin(lot, i) == 1;
			// Each file is counted once in each of the three maps, so the files of every grouping
			// add up to the same total.
			for (const auto &[map, key] :
			     { std::pair{ &by_station, lot.station }, std::pair{ &by_day, day },
			       std::pair{ &by_week, libc_week(day) } }) {
				(*map)[key].files++;
				(*map)[key].passed += pass ? 1 : 0;
			}
		}
	/* The reidentified dump is built in ISO week 1 of 2020; the text file counts on B's day. */
	EXPECT_EQ(by_week.count("2020-W01"), 1u);
	EXPECT_EQ(by_day.count(b_day), 1u);
	for (auto &[by, expected] : { std::pair{ std::string("station"), by_station },
				      std::pair{ std::string("day"), by_day },
				      std::pair{ std::string("week"), by_week } }) {
		const json groups = query_json({ "yield", "--by", by });
		ASSERT_EQ(groups.size(), expected.size()) << by << ": " << groups.dump();
		size_t i = 0;
		// std::map goes through its keys in ascending order, so this also requires the groups to
		// come sorted. Dates and weeks are zero-padded, which makes text order the order of time.
		for (const auto &[key, t] : expected) {
			const json &g = groups[i++];
			EXPECT_EQ(g[by], key) << by;
			EXPECT_EQ(g["files"], t.files) << by << " " << key;
			EXPECT_EQ(g["passed"], t.passed) << by << " " << key;
			EXPECT_DOUBLE_EQ(g["yield"].get<double>(),
					 double(t.passed) / double(t.files));
		}
	}
	const json per_lot = query_json({ "yield", "--by", "lot" });
	ASSERT_EQ(per_lot.size(), 3u);
	// Lots are compared by position in screening order rather than through a sorted map.
	for (size_t i = 0; i < 3; i++) {
		EXPECT_EQ(per_lot[i]["lot"], lots_[i].name);
		EXPECT_EQ(per_lot[i]["files"], lots_[i].files.size());
		EXPECT_EQ(per_lot[i]["passed"], passed(lots_[i]));
	}
	const CamhostResult text = query({ "yield", "--by", "station" });
	ASSERT_EQ(text.status, 0) << text.err;
	// Both references stay good although the second lookup could insert: std::map does not move
	// its elements.
	const tally &s1 = by_station["s1"], &s2 = by_station["s2"];
	char l1[64], l2[64];
	snprintf(l1, sizeof(l1), "s1       %5zu  %6zu  %s", s1.files, s1.passed,
		 fraction(double(s1.passed) / double(s1.files)).c_str());
	snprintf(l2, sizeof(l2), "s2       %5zu  %6zu  %s", s2.files, s2.passed,
		 fraction(double(s2.passed) / double(s2.files)).c_str());
	EXPECT_EQ(lines_of(text.out),
		  (std::vector<std::string>{ "station  files  passed   yield", l1, l2 }));
}

TEST_F(HistoryTest, TrendGivesEachGroupsCountMedianAndPercentiles)
{
	ASSERT_NO_FATAL_FAILURE(make_three_lots());
	std::map<std::string, std::vector<double>> by_lot, by_station;
	for (const LotInfo &lot : lots_)
		for (const LotFile &f : lot.files)
			if (const std::optional<double> v = r_over_gr(f.bytes)) {
				// A file without a ratio adds nothing to its group, so the expected count can be
				// below the number of files in the lot.
				by_lot[lot.name].push_back(*v);
				by_station[lot.station].push_back(*v);
			}
	for (auto &[by, expected] : { std::pair{ std::string("lot"), by_lot },
				      std::pair{ std::string("station"), by_station } }) {
		const json t = query_json({ "trend", "awb.r_over_gr", "--by", by });
		EXPECT_EQ(t["quantity"], "awb.r_over_gr");
		EXPECT_EQ(t["by"], by);
		ASSERT_EQ(t["groups"].size(), expected.size()) << t.dump();
		std::vector<double> medians;
		size_t i = 0;
		for (const auto &[key, values] : expected) {
			// The groups must come in ascending key order, the order in which the map is walked.
			const json &g = t["groups"][i++];
			EXPECT_EQ(g[by], key);
			EXPECT_EQ(g["count"], values.size()) << key;
			// The median is the 0.5 percentile by the same helper as p5 and p95. The tolerance
			// allows for rounding in the last digits, not for another way of interpolating.
			EXPECT_NEAR(g["median"].get<double>(), closest_ranks(values, 0.5), 1e-12)
				<< key;
			EXPECT_NEAR(g["p5"].get<double>(), closest_ranks(values, 0.05), 1e-12)
				<< key;
			EXPECT_NEAR(g["p95"].get<double>(), closest_ranks(values, 0.95), 1e-12)
				<< key;
			medians.push_back(closest_ranks(values, 0.5));
		}
		/* Centre and sigma: mean and sample deviation of the (fewer than 20) group medians. */
		double mean = 0, squares = 0;
		for (double m : medians)
			mean += m / double(medians.size());
		for (double m : medians)
			squares += (m - mean) * (m - mean);
		EXPECT_EQ(t["baseline_groups"], medians.size());
		EXPECT_NEAR(t["centre"].get<double>(), mean, 1e-12);
		// The divisor is one less than the number of groups, so at least two groups are needed;
		// with the two stations it is 1.
		EXPECT_NEAR(t["sigma"].get<double>(),
			    std::sqrt(squares / double(medians.size() - 1)), 1e-12);
	}
	const CamhostResult text = query({ "trend", "awb.r_over_gr" });
	ASSERT_EQ(text.status, 0) << text.err;
	const std::vector<std::string> lines = lines_of(text.out);
	// A title, the column heading and one line for each of the three lots; without --by the groups
	// are lots.
	ASSERT_EQ(lines.size(), 5u) << text.out;
	EXPECT_TRUE(lines[0].starts_with("trend of awb.r_over_gr by lot: centre ")) << lines[0];
	EXPECT_TRUE(lines[0].ends_with(" from the first 3 groups")) << lines[0];
	EXPECT_EQ(lines[1].substr(0, 20), "lot  count    median") << lines[1];

	// An unknown quantity is bad input, and the message lists the known ones. The list goes on
	// after af.infinity, so just its beginning is compared.
	const CamhostResult unknown = query({ "trend", "awb.nope" });
	EXPECT_EQ(unknown.status, 2);
	EXPECT_TRUE(unknown.err.starts_with(
		"camhost: history " + url_ +
		": no quantity awb.nope in the history (quantities: "
		"awb.r_over_gr, awb.b_over_gr, awb.gb_over_gr, af.infinity,"))
		<< unknown.err;
}

TEST_F(HistoryTest, DriftRulesMarkTheLotsThatLeaveTheBaseline)
{
	/* 24 lots of three dumps; lots 20-23 move R/Gr far up. */
	const LotInfo source = make_lot("source", 9, 72, 0.0, "s1");
	std::vector<double> medians;
	for (int k = 0; k < 24; k++) {
		// The names run from L100 to L123, all of one length, so lots screened within the same
		// second still list in the order of k.
		LotInfo lot{ "L" + std::to_string(100 + k), "s1", {}, {} };
		std::filesystem::create_directories(scratch_.file(lot.name));
		// For k = 0 to 4 the base is 610, 612, 614, 611, 613, and then it repeats. The baseline
		// needs this spread: with equal medians sigma would be 0.
		const int base = k < 20 ? 610 + (k * 7) % 5 : 700;
		for (int j = 0; j < 3; j++) {
			std::vector<uint8_t> bytes = source.files[size_t(3 * k + j)].bytes;
			set_r_over_gr(bytes, uint16_t(base + j));
			add_file(lot, "d" + std::to_string(j) + ".bin", bytes);
		}
		// The three values are base, base + 1 and base + 2 in units of 1/1024, so the median is
		// the middle one: 611 / 1024 for the first lot.
		medians.push_back((base + 1) / 1024.0);
		const CamhostResult r = screen(lot);
		// Status 1 means findings, which do not keep a lot out of the history; 2 would mean that
		// it was not recorded.
		ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err;
	}
	double centre = 0, squares = 0;
	for (int k = 0; k < 20; k++)
		centre += medians[size_t(k)] / 20;
	for (int k = 0; k < 20; k++)
		squares += (medians[size_t(k)] - centre) * (medians[size_t(k)] - centre);
	// In units of 1/1024 the medians lie 0, 1 or 2 from their mean of 613; the squares add up to
	// 40, and sqrt(40 / 19) is about 1.45.
	const double sigma = std::sqrt(squares / 19);
	const json t = query_json({ "trend", "awb.r_over_gr" });
	// There are 24 groups, but the baseline stops at the first 20, so the moved lots must not pull
	// the centre towards themselves.
	EXPECT_EQ(t["baseline_groups"], 20);
	EXPECT_NEAR(t["centre"].get<double>(), centre, 1e-12);
	EXPECT_NEAR(t["sigma"].get<double>(), sigma, 1e-12);
	ASSERT_EQ(t["groups"].size(), 24u);
	for (size_t k = 0; k < 24; k++) {
		const json &g = t["groups"][k];
		EXPECT_EQ(g["lot"], "L" + std::to_string(100 + k));
		EXPECT_NEAR(g["median"].get<double>(), medians[k], 1e-12);
		/* Beyond 3 sigma: rule 1; two of three beyond 2 sigma from the second on: rule 2. */
		std::vector<int> rules;
		// A moved lot has 701 against 613, about 60 sigma away. Baseline lots stay within 2 /
		// 1.45, about 1.4 sigma, so their list of rules must be empty.
		if (std::fabs(medians[k] - centre) > 3 * sigma)
			rules.push_back(1);
		if (k >= 21)
			rules.push_back(2);
		// Rule 3 is first expected at the fourth moved lot in a row: 20, 21, 22, 23.
		if (k >= 23)
			rules.push_back(3);
		EXPECT_EQ(g["rules"].get<std::vector<int>>(), rules) << k;
	}
}

TEST_F(HistoryTest, DuplicatesGroupSameContentsAndSameCalibrationsAcrossLots)
{
	ASSERT_NO_FATAL_FAILURE(make_three_lots());
	using member = std::pair<std::string, std::string>; /* lot, file */
	std::map<std::vector<uint8_t>, std::vector<member>> by_content;
	std::map<std::vector<uint8_t>, std::vector<std::pair<member, std::vector<uint8_t>>>>
		by_calibration;
	for (const LotInfo &lot : lots_)
		for (const LotFile &f : lot.files) {
			// A file too short for a rear image has no blocks to cut out below, and it is expected
			// in no set.
			if (f.bytes.size() < kRearImageBytes)
				continue;
			by_content[f.bytes].push_back({ lot.name, f.path });
			/* Every block's bytes, flag to checksum: the identity (bytes 1-4) lies outside. */
			std::vector<uint8_t> calibration;
			for (const Block &b : facts_for(kModule).blocks)
				calibration.insert(calibration.end(),
						   f.bytes.begin() + long(b.flag),
						   f.bytes.begin() + long(b.checksum) + 1);
			// The whole contents are kept beside the name, to tell later whether equal
			// calibrations come from equal files.
			by_calibration[calibration].push_back({ { lot.name, f.path }, f.bytes });
		}
	std::set<std::pair<std::string, std::vector<member>>> expected;
	std::map<std::vector<member>, std::string> content_hash;
	for (const auto &[bytes, members] : by_content)
		if (members.size() > 1) {
			expected.insert({ "content", members });
			// A file is in one content group at most, so its list of members is enough to find the
			// hash again.
			content_hash[members] = fnv_hex(bytes);
		}
	for (const auto &[calibration, members] : by_calibration) {
		std::set<std::vector<uint8_t>> contents;
		std::vector<member> m;
		for (const auto &[who, bytes] : members) {
			contents.insert(bytes);
			m.push_back(who);
		}
		// Plain copies share their calibration too, but they are already a content set. If x and y
		// are the same file and z has another identity, the sets are content {x, y} and
		// calibration {x, y, z}.
		if (contents.size() > 1)
			expected.insert({ "calibration", m });
	}
	/* The planted copies of A and B, the copy across lots and the new identity. */
	size_t planted = 0;
	for (const LotInfo &lot : { lots_[0], lots_[1] })
		for (const json &p : lot.manifest["planted"])
			planted += p["fault"] == "duplicate" ? 1 : 0;
	// At least one content set and one calibration set must be expected, or the comparison below
	// would prove little.
	ASSERT_GE(expected.size(), 2u);

	const json sets = query_json({ "duplicates" });
	std::set<std::pair<std::string, std::vector<member>>> found;
	bool calibration_seen = false;
	for (const json &s : sets) {
		std::vector<member> m;
		std::set<std::string> lots;
		for (const json &x : s["members"]) {
			// Members go into a vector, so their order counts: it must be the order of lots and
			// files in which the expected lists were built.
			m.push_back({ x["lot"], x["file"] });
			lots.insert(x["lot"].get<std::string>());
		}
		EXPECT_EQ(s["lots"], lots.size());
		if (s["kind"] == "content")
			EXPECT_EQ(s["hash"], content_hash[m]);
		/* Content sets first. */
		EXPECT_FALSE(calibration_seen && s["kind"] == "content");
		// Once a calibration set has been seen, a content set after it fails the check above.
		calibration_seen = calibration_seen || s["kind"] == "calibration";
		found.insert({ s["kind"], m });
	}
	EXPECT_EQ(found, expected);
	/* The one calibration set: a clean A dump and its copy under a new identity in C. */
	size_t calibrations = 0;
	for (const auto &[kind, members] : found)
		if (kind == "calibration") {
			calibrations++;
			ASSERT_GE(members.size(), 2u);
			EXPECT_EQ(members.front().first, "A");
			// The last member must be the file from C, the lot screened last, just as the first
			// comes from A.
			EXPECT_EQ(members.back(), member("C", "C/reidentified.bin"));
		}
	EXPECT_EQ(calibrations, 1u);
	/* Every planted copy is in a content set, and the copy of A's dump in B. */
	EXPECT_GE(found.size() - calibrations, planted > 0 ? 2u : 1u);
}

TEST_F(HistoryTest, ExportWritesEveryFileOfALotAsSpreadsheetSafeCsv)
{
	ASSERT_NO_FATAL_FAILURE(make_three_lots());
	const CamhostResult r = query({ "export", "--lot", "B" });
	ASSERT_EQ(r.status, 0) << r.err;
	const std::vector<std::string> lines = lines_of(r.out);
	ASSERT_EQ(lines.size(), 1 + lots_[1].files.size());
	EXPECT_EQ(
		lines[0],
		"file,bin,bin_name,bytes,content_hash,calibration_hash,module_id,build_date,identity,"
		"failing,af,awb,lsc,aec,pdaf,arcsoft,awb.r_over_gr,awb.b_over_gr,awb.gb_over_gr,"
		"af.infinity,af.macro,af.range,lsc.r.centre,lsc.r.top_left,lsc.r.top_right,"
		"lsc.r.bottom_left,lsc.r.bottom_right,lsc.r.falloff,lsc.gr.centre,lsc.gr.top_left,"
		"lsc.gr.top_right,lsc.gr.bottom_left,lsc.gr.bottom_right,lsc.gr.falloff,"
		"lsc.gb.centre,lsc.gb.top_left,lsc.gb.top_right,lsc.gb.bottom_left,"
		"lsc.gb.bottom_right,lsc.gb.falloff,lsc.b.centre,lsc.b.top_left,lsc.b.top_right,"
		"lsc.b.bottom_left,lsc.b.bottom_right,lsc.b.falloff,pdaf.left.min,pdaf.left.max,"
		"pdaf.left.centre,pdaf.right.min,pdaf.right.max,pdaf.right.centre,"
		"aec.brightness_ratio,aec.master_gain,aec.master_linecount,aec.aux_gain,"
		"aec.aux_linecount");
	const LotInfo &b = lots_[1];
	for (size_t i = 0; i < b.files.size(); i++) {
		const std::string &line = lines[i + 1];
		const LotFile &f = b.files[i];
		const int bin = expected_bin(b, i);
		// A file that could not be read has five empty fields, from the content hash to the
		// identity, then the reason under failing. The six blocks and all quantities are empty as
		// well, one comma for each.
		if (bin == 2) {
			EXPECT_EQ(
				line,
				f.path +
					",2,unreadable,5,,,,,,5 bytes; a rear main image has 7158" +
					std::string(6 + kQuantities, ','));
			continue;
		}
		// Indexed by bin. Slot 2 stays empty because unreadable files have left the loop by now.
		static const char *const kNames[] = { "", "pass", "", "invalid block", "copy" };
		const int module_id = f.bytes[1];
		char identity[64];
		// These are three columns: module id, build date and identity. The identity contains a
		// comma itself, so CSV needs it in quotes.
		snprintf(identity, sizeof(identity),
			 "%d,%04d-%02d-%02d,\"module %d, %04d-%02d-%02d\"", module_id,
			 2000 + f.bytes[2], f.bytes[3], f.bytes[4], module_id, 2000 + f.bytes[2],
			 f.bytes[3], f.bytes[4]);
		// The calibration hash comes next and is not worked out here, so the row is compared up to
		// that point and the rest is searched for.
		const std::string start = f.path + "," + std::to_string(bin) + "," + kNames[bin] +
					  ",7158," + fnv_hex(f.bytes) + ",";
		EXPECT_TRUE(line.starts_with(start)) << line;
		EXPECT_NE(line.find(std::string(",") + identity + ","), std::string::npos) << line;
		if (bin == 4) {
			size_t first = 0;
			// Ends at i at the latest, since the file equals itself. A copy must name the first
			// file with its contents, not the nearest one.
			while (b.files[first].bytes != f.bytes)
				first++;
			EXPECT_NE(line.find(",same content as " + b.files[first].path + ","),
				  std::string::npos)
				<< line;
		}
		if (bin == 1) {
			/* Nothing failed, every block valid, then the quantities from R/Gr on. */
			EXPECT_NE(line.find("\",,valid,valid,valid,valid,valid,valid," +
					    nlohmann::json(*r_over_gr(f.bytes)).dump() + ","),
				  std::string::npos)
				<< line;
		}
	}

	/* File names that a spreadsheet would take for formulas keep a leading '. */
	LotInfo d{ "D", "s3", {}, {} };
	// The files are named from inside D, so that the recorded name itself starts with =, + or @
	// and has no folder in front.
	std::filesystem::create_directories(scratch_.file("D"));
	for (const char *name : { "=1+2.bin", "+x.bin", "@y.bin" })
		add_file(d, name, lots_[2].files[0].bytes);
	const CamhostResult screened = run_camhost({ "lot", kModule, "=1+2.bin", "+x.bin", "@y.bin",
						     "--history", url_, "--lot-id", "D" },
						   scratch_.file("D"));
	ASSERT_EQ(screened.status, 1) << screened.err; /* copies */
	const CamhostResult e = query({ "export", "--lot", "D" });
	ASSERT_EQ(e.status, 0) << e.err;
	const std::vector<std::string> rows = lines_of(e.out);
	ASSERT_EQ(rows.size(), 4u);
	// The rows are in name order, not in the order of the arguments: + sorts before = and @. So
	// +x.bin is the original and the other two are its copies.
	EXPECT_TRUE(rows[1].starts_with("'+x.bin,1,pass,")) << rows[1];
	EXPECT_TRUE(rows[2].starts_with("'=1+2.bin,4,copy,")) << rows[2];
	// The name gets no quote mark here, because the field begins with the word same and not with
	// +.
	EXPECT_NE(rows[2].find(",same content as +x.bin,"), std::string::npos) << rows[2];
	EXPECT_TRUE(rows[3].starts_with("'@y.bin,4,copy,")) << rows[3];

	// An unknown lot is an error, not an empty table.
	const CamhostResult missing = query({ "export", "--lot", "Z" });
	EXPECT_EQ(missing.status, 2);
	EXPECT_EQ(missing.err, "camhost: history " + url_ + ": no lot Z in the history\n");
}

TEST_F(HistoryTest, SameContentsAddNothingOtherContentsAreRefusedUnlessReplaced)
{
	LotInfo a = make_lot("A", 1, 12, 0.0, "s1");
	const std::string shown = url_;
	CamhostResult first = screen(a);
	ASSERT_EQ(first.status, 0) << first.err;
	EXPECT_EQ(lines_of(first.out).back(),
		  "history: lot A recorded in " + shown + ": 12 files, 12 passed");
	/* Again, and under another station: the same set of contents. */
	a.station = "s9";
	// The lot is recognised by its contents alone. The new station is ignored, and s1 must still
	// be listed afterwards.
	const CamhostResult again = screen(a);
	ASSERT_EQ(again.status, 0) << again.err;
	EXPECT_EQ(lines_of(again.out).back(), "history: lot A is already in " + shown +
						      " with the same contents; nothing added");
	json lots = query_json({ "lots" });
	ASSERT_EQ(lots.size(), 1u);
	EXPECT_EQ(lots[0]["station"], "s1");

	/* One file of other contents, the count unchanged. */
	const std::vector<uint8_t> spare = make_lot("spare", 5, 1, 0.0, "s1").files[0].bytes;
	const std::vector<uint8_t> last = a.files.back().bytes;
	// Just the file on disk changes, while a.files keeps the old bytes; they are written back
	// before the next case. With 12 files on both sides, a check by count alone would miss the
	// swap.
	write_file(scratch_.file(a.files.back().path), spare);
	const CamhostResult swapped = screen(a);
	EXPECT_EQ(swapped.status, 2);
	EXPECT_EQ(swapped.err,
		  "camhost: history " + shown +
			  ": lot A is already recorded with 12 files of other contents; "
			  "this screening has 12 files (--replace replaces the recorded lot)\n");
	write_file(scratch_.file(a.files.back().path), last);
	/* A file that is not a dump counts among the contents too. */
	write_file(scratch_.file("A/notes.txt"), std::string("notes"));
	const CamhostResult noted = screen(a);
	EXPECT_EQ(noted.status, 2);
	EXPECT_EQ(noted.err,
		  "camhost: history " + shown +
			  ": lot A is already recorded with 12 files of other contents; "
			  "this screening has 13 files (--replace replaces the recorded lot)\n");
	// Removed so that the next case differs from the recorded lot by extra.bin alone.
	std::filesystem::remove(scratch_.file("A/notes.txt"));

	add_file(a, "extra.bin", spare);
	const CamhostResult refused = screen(a, { "--csv", "rows.csv" });
	EXPECT_EQ(refused.status, 2);
	EXPECT_EQ(refused.err,
		  "camhost: history " + shown +
			  ": lot A is already recorded with 12 files of other contents; "
			  "this screening has 13 files (--replace replaces the recorded lot)\n");
	/* The lot's own outputs are written all the same. */
	EXPECT_EQ(lines_of(text_of(scratch_.file("rows.csv"))).size(), 14u);
	// A refused screening must leave the recorded lot as it was, still with 12 dumps.
	EXPECT_EQ(query_json({ "lots" })[0]["dumps"], 12);

	const CamhostResult replaced = screen(a, { "--replace" });
	/* The extra dump is another module's: no copy, no finding. */
	ASSERT_EQ(replaced.status, 0) << replaced.err;
	EXPECT_EQ(lines_of(replaced.out).back(),
		  "history: lot A replaced in " + shown + ": 13 files, 13 passed");
	lots = query_json({ "lots" });
	ASSERT_EQ(lots.size(), 1u);
	EXPECT_EQ(lots[0]["dumps"], 13);
	// Replacing takes the new station over as well, unlike the repeated screening above.
	EXPECT_EQ(lots[0]["station"], "s9");
	/* Nothing of the replaced lot is left behind. */
	expect_intact(url_);
	const CamhostResult csv = query({ "export", "--lot", "A" });
	EXPECT_EQ(lines_of(csv.out).size(), 14u);
	/* The lot's modules were built over a few days: the days hold its 13 files between them. */
	int files = 0;
	for (const json &day : query_json({ "yield", "--by", "day" }))
		files += day["files"].get<int>();
	// Rows left over from the first recording would show up here: 12 old and 13 new files would
	// make 25.
	EXPECT_EQ(files, 13);
}

TEST_F(HistoryTest, HistoryOptionsNeedHistory)
{
	const LotInfo a = make_lot("A", 1, 2, 0.0, "s1");
	for (const char *option : { "--lot-id", "--station" }) {
		const CamhostResult r =
			run_camhost({ "lot", kModule, "A", option, "x" }, scratch_.path());
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.err, std::string("camhost: ") + option + ": needs --history URL\n");
	}
	// --replace takes no value, so it cannot share the loop above, which passes one.
	const CamhostResult r = run_camhost({ "lot", kModule, "A", "--replace" }, scratch_.path());
	EXPECT_EQ(r.err, "camhost: --replace: needs --history URL\n");
	// Nothing has been recorded in this test, yet the message is about the argument and names no
	// history: the arguments are checked before the history is opened.
	const CamhostResult t = query({ "trend" });
	EXPECT_EQ(t.status, 2);
	EXPECT_EQ(t.err, "camhost: history trend: expected a QUANTITY\n");
	const CamhostResult e = query({ "export" });
	EXPECT_EQ(e.err, "camhost: history export: expected --lot ID\n");
	const CamhostResult h = query({ "report" });
	EXPECT_EQ(h.err, "camhost: history report: expected --html FILE\n");
}

TEST_F(HistoryTest, AHistoryThatCannotBeOpenedIsBadInputAndTheLotsOutputsStay)
{
	const LotInfo a = make_lot("A", 1, 3, 0.0, "s1");
	// What cannot be opened depends on the engine, so the helper supplies both the address and the
	// exact message.
	const auto [url, message] = unopenable_history(scratch_);
	const CamhostResult r = run_camhost(
		{ "lot", kModule, "A", "--history", url, "--csv", "rows.csv" }, scratch_.path());
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, message);
	// The report on standard output and the CSV must appear although the command ends with status
	// 2.
	EXPECT_TRUE(r.out.starts_with("camhost lot " + std::string(kModule))) << r.out;
	EXPECT_EQ(read_file(scratch_.file("rows.csv")).empty(), false);
}

/* Killed inside its transaction, a lot leaves nothing behind; the history stays whole. */
TEST_F(HistoryTest, ALotKilledWhileBeingWrittenIsWhollyOut)
{
	const LotInfo a = make_lot("A", 1, 10, 0.0, "s1");
	const LotInfo b = make_lot("B", 2, 200, 0.0, "s1");
	ASSERT_EQ(screen(a).status, 0);
	const std::string marker = scratch_.file("paused");
	// The variable names a marker file. Its appearance tells the test that the screening has
	// reached the middle of its transaction.
	const pid_t pid =
		spawn_camhost({ "lot", kModule, "B", "--history", url_, "--station", "s1" },
			      { "CAMHOST_HISTORY_PAUSE=" + marker }, scratch_.path());
	ASSERT_GT(pid, 0);
	bool paused = false;
	// Waits up to 600 * 50 ms, which is 30 seconds, and stops as soon as the marker is there.
	for (int i = 0; i < 600 && !paused; i++) {
		paused = access(marker.c_str(), F_OK) == 0;
		if (!paused)
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	// SIGKILL cannot be caught, so camhost gets no chance to roll back by itself; the engine has
	// to discard the unfinished transaction.
	kill(pid, SIGKILL);
	int status = 0;
	// The child is collected before paused is checked, so that a failed check does not leave a
	// zombie behind.
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(paused) << "the screening never reached the middle of its transaction";
	EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

	expect_intact(url_);
	const json lots = query_json({ "lots" });
	ASSERT_EQ(lots.size(), 1u);
	EXPECT_EQ(lots[0]["lot"], "A");
	EXPECT_EQ(query_json({ "yield", "--by", "station" })[0]["files"], 10);
	/* And it can be screened again, wholly. */
	const CamhostResult again = screen(b);
	ASSERT_EQ(again.status, 0) << again.err;
	EXPECT_EQ(query_json({ "lots" })[1]["dumps"], 200);
}

TEST_F(HistoryTest, SeveralScreeningsWriteOneHistoryAtOnce)
{
	std::vector<LotInfo> lots;
	for (int k = 0; k < 4; k++)
		lots.push_back(make_lot("P" + std::to_string(k), uint64_t(20 + k), 60, 0.0, "s1"));
	std::vector<std::thread> runs;
	// Sized before the threads start: each one writes its own element, and the vector never grows
	// under them.
	std::vector<CamhostResult> results(lots.size());
	for (size_t k = 0; k < lots.size(); k++)
		runs.emplace_back([&, k] {
			results[k] = screen(lots[k], { "--lot-id", lots[k].name });
		});
	// All threads must have ended before results is read or the history is queried.
	for (std::thread &t : runs)
		t.join();
	for (const CamhostResult &r : results)
		EXPECT_EQ(r.status, 0) << r.err;
	const json listed = query_json({ "lots" });
	ASSERT_EQ(listed.size(), 4u);
	// Which run finishes first is open, so the names are compared as a set.
	std::set<std::string> names;
	for (const json &l : listed) {
		names.insert(l["lot"].get<std::string>());
		EXPECT_EQ(l["dumps"], 60);
	}
	EXPECT_EQ(names, (std::set<std::string>{ "P0", "P1", "P2", "P3" }));
}

TEST_F(HistoryTest, LotsOfDifferentModulesShareOneHistory)
{
	/* Named in screening order: lots of the same second are listed by name. */
	const LotInfo rear = make_lot("R", 1, 6, 0.0, "s1");
	ASSERT_EQ(screen(rear).status, 0);
	const CamhostResult made = run_camhost({ "image", "quarv_imx376_ofilm_front_ii", "--lot",
						 "4", "--seed", "2", "--faults", "0", "-o", "S" },
					       scratch_.path());
	ASSERT_EQ(made.status, 0) << made.err;
	// No --lot-id is given, so the lot takes its name from the folder S.
	const CamhostResult front = run_camhost(
		{ "lot", "quarv_imx376_ofilm_front_ii", "S", "--history", url_ }, scratch_.path());
	ASSERT_EQ(front.status, 0) << front.err;
	const json lots = query_json({ "lots" });
	ASSERT_EQ(lots.size(), 2u);
	EXPECT_EQ(lots[1]["module"], "quarv_imx376_ofilm_front_ii");
	/* Both have R/Gr; only the rear main has the dual-camera AEC values. */
	const json ratio = query_json({ "trend", "awb.r_over_gr" });
	ASSERT_EQ(ratio["groups"].size(), 2u);
	EXPECT_EQ(ratio["groups"][0]["count"], 6);
	EXPECT_EQ(ratio["groups"][1]["count"], 4);
	const json aec = query_json({ "trend", "aec.master_gain" });
	// A lot whose module lacks the quantity is left out altogether, rather than listed with a
	// count of 0.
	ASSERT_EQ(aec["groups"].size(), 1u);
	EXPECT_EQ(aec["groups"][0]["lot"], "R");
	/* The front lot's export has the front's blocks and quantities, all filled. */
	const std::vector<std::string> rows = lines_of(query({ "export", "--lot", "S" }).out);
	ASSERT_EQ(rows.size(), 5u);
	EXPECT_TRUE(rows[0].starts_with(
		"file,bin,bin_name,bytes,content_hash,calibration_hash,"
		"module_id,build_date,identity,failing,module_info,awb,lsc,"
		"crosstalk,awb.r_over_gr,awb.b_over_gr,awb.gb_over_gr,lsc.r.centre,"))
		<< rows[0];
	EXPECT_TRUE(rows[0].ends_with(",lsc.b.falloff")) << rows[0];
	// 10 file columns, 4 blocks, 3 white balance and 24 lens shading quantities are 41 columns, so
	// 40 commas.
	EXPECT_EQ(std::count(rows[0].begin(), rows[0].end(), ','), 10 + 4 + 3 + 24 - 1) << rows[0];
	// Three commas in a row would mean two empty fields side by side. A passing file leaves
	// failing empty, which gives just two.
	EXPECT_EQ(rows[1].find(",,,"), std::string::npos) << rows[1];
}

/*
 * The files go in while the lot is screened, by several workers and in
 * chunks: each must still be recorded at its place in the lot, with its own
 * bin and values, and the lot's counts written at the end.
 */
TEST_F(HistoryTest, FilesAreRecordedInInputOrderWhileTheLotIsScreened)
{
	LotInfo a = make_lot("A", 7, 700, 0.02, "s1");
	// Inputs are taken in name order, and zz_ puts the copy at the very end, far from its
	// original, so the two are unlikely to be handled together.
	add_file(a, "zz_copy.bin", a.files[3].bytes); /* last, a copy of the fourth */
	const CamhostResult r = run_camhost(
		{ "lot", kModule, "A", "--history", url_, "--jobs", "7" }, scratch_.path());
	ASSERT_EQ(r.status, 1) << r.err; /* the planted faults and the copy are findings */

	std::vector<std::string> expected;
	size_t passed = 0;
	for (size_t i = 0; i < a.files.size(); i++) {
		const int bin = expected_bin(a, i);
		passed += bin == 1 ? 1 : 0;
		// The ratio is a multiple of 1/1024, so times 1024 it is a whole number. That matters
		// because SQLite's cast to INTEGER cuts the fraction off while PostgreSQL's rounds.
		const std::optional<double> ratio = r_over_gr(a.files[i].bytes);
		expected.push_back(std::to_string(i) + "|" + a.files[i].path + "|" +
				   std::to_string(bin) + "|" +
				   (ratio ? std::to_string(std::lround(*ratio * 1024)) : "null"));
	}
	// Positions count from 0, so the 701st file has 700. This pins the copy's place, bin and value
	// before the whole list is compared.
	ASSERT_EQ(expected.back(),
		  "700|A/zz_copy.bin|4|" +
			  std::to_string(std::lround(*r_over_gr(a.files[3].bytes) * 1024)));
	// In SQL, joining text with NULL gives NULL, so without COALESCE a file with no ratio would
	// lose its whole row. The column name contains a dot and has to be quoted.
	EXPECT_EQ(
		history_rows(url_,
			     "SELECT d.seq || '|' || d.file || '|' || d.bin || '|' ||"
			     " COALESCE(CAST(CAST(v.\"awb.r_over_gr\" * 1024 AS INTEGER) AS TEXT),"
			     " 'null') FROM dump d JOIN dump_value v ON v.lot_id = d.lot_id AND"
			     " v.seq = d.seq ORDER BY d.seq"),
		expected);
	const json lots = query_json({ "lots" });
	ASSERT_EQ(lots.size(), 1u);
	EXPECT_EQ(lots[0]["dumps"], 701);
	EXPECT_EQ(lots[0]["passed"], passed);
	// Without planted faults 700 files would pass and the copy would not. Fewer than 700 shows
	// that the lot really mixes good and bad files.
	EXPECT_LT(passed, 700u);
	EXPECT_EQ(r.out.substr(r.out.rfind("history: ")),
		  "history: lot A recorded in " + url_ + ": 701 files, " + std::to_string(passed) +
			  " passed\n");
	expect_intact(url_);
}

/* A lot that fails after some of its files are in the history takes them all back out. */
TEST_F(HistoryTest, ALotThatFailsHalfWayLeavesNothing)
{
	const LotInfo a = make_lot("A", 1, 5, 0.0, "s1");
	ASSERT_EQ(screen(a).status, 0);

	/* The engine refuses a file in the third chunk, the first two written. */
	const LotInfo b = make_lot("B", 2, 600, 0.0, "s1");
	// Sets the engine up to fail from file 550 on and returns the error text that camhost must
	// pass on.
	const std::string why = refuse_files_from(url_, 550);
	const CamhostResult refused = run_camhost(
		{ "lot", kModule, "B", "--history", url_, "--csv", "rows.csv" }, scratch_.path());
	EXPECT_EQ(refused.status, 2);
	EXPECT_EQ(refused.err, "camhost: history " + url_ + ": " + why + "\n");
	// The CSV has its heading and all 600 rows, although the history took nothing.
	EXPECT_EQ(lines_of(text_of(scratch_.file("rows.csv"))).size(), 601u);

	/* No dump of the module at all: bad input, after the lot's row was begun. */
	const std::string c = scratch_.file("C");
	std::filesystem::create_directory(c);
	for (const char *name : { "a.txt", "b.txt" })
		write_file(c + "/" + name, std::vector<uint8_t>{ 'n', 'o', '\n' });
	const CamhostResult empty =
		run_camhost({ "lot", kModule, "C", "--history", url_ }, scratch_.path());
	EXPECT_EQ(empty.status, 2);
	EXPECT_EQ(lines_of(empty.err).back(),
		  "camhost: no dump found: none of the 2 files is a rear main image of " +
			  std::string(kModule));

	expect_intact(url_);
	const json lots = query_json({ "lots" });
	ASSERT_EQ(lots.size(), 1u);
	EXPECT_EQ(lots[0]["lot"], "A");
	// Counts rows directly, because orphaned dumps would not appear in the list of lots: the 5 are
	// A's.
	EXPECT_EQ(history_rows(url_, "SELECT CAST(COUNT(*) AS TEXT) FROM dump"),
		  std::vector<std::string>{ "5" });
}

/* A version 1 history is read only once a lot has brought it up to date, with its lots whole. */
TEST_F(HistoryTest, AVersion1HistoryIsBroughtUpToDateByTheNextLot)
{
	const LotInfo a = make_lot("A", 1, 4, 0.0, "s1");
	ASSERT_EQ(screen(a).status, 0);
	// Records what a newly made history looks like, so that the same check after the update proves
	// both ways lead to the same schema.
	EXPECT_EQ(file_references(url_), kVersion2FileReferences);
	set_back_to_version_1(url_);
	// A query must not change the history, so it refuses the old version and says how to bring it
	// up to date.
	const CamhostResult old = query({ "lots" });
	EXPECT_EQ(old.status, 2);
	EXPECT_EQ(old.err,
		  "camhost: history " + url_ +
			  ": the history has schema version 1; this camhost reads version 2"
			  " (recording a lot brings it up to date)\n");

	const LotInfo b = make_lot("B", 2, 3, 0.0, "s1");
	const CamhostResult added = screen(b);
	ASSERT_EQ(added.status, 0) << added.err;
	EXPECT_EQ(file_references(url_), kVersion2FileReferences);
	// Exactly one row is expected: the update replaces the version and does not add a second one.
	EXPECT_EQ(history_rows(url_, "SELECT CAST(version AS TEXT) FROM schema_version"),
		  std::vector<std::string>{ "2" });
	const json lots = query_json({ "lots" });
	ASSERT_EQ(lots.size(), 2u);
	// A's 4 dumps were recorded before the step back to version 1 and must come through the
	// update.
	EXPECT_EQ(lots[0]["dumps"], 4);
	EXPECT_EQ(lots[1]["dumps"], 3);
	expect_intact(url_);
}

} // namespace
} // namespace camtest
