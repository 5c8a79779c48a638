// SPDX-License-Identifier: Apache-2.0
/*
 * camhost limits and camhost lot --limits, end to end: limits proposed
 * from a golden lot, a second lot with planted limit failures and broken
 * blocks binned file by file, the verdict, yield and exit status, the
 * capability of the planted quantity against one computed here, the bin
 * order of every failure class, drift, bad limits files and the schema.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/bench/camhost_runner.h"
#include "tests/bench/module_facts.h"

namespace camtest {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The rear main and the front module. The parameterised suites run on both, while tests with
// expected figures worked out by hand pick one, since offsets, identity bytes and sample image
// differ by module.
constexpr char kRearMain[] = "quarv_imx486_ofilm_ii";
constexpr char kFront[] = "quarv_imx376_ofilm_front_ii";

std::string text_of(const std::vector<uint8_t> &bytes)
{
	return std::string(bytes.begin(), bytes.end());
}

// A newline at the end adds no empty line, so "a\nb\n" gives two lines and the size of the result
// can be compared with the number of dumps. Empty text gives no lines at all.
std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	std::stringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

// Compares whole lines, leading blanks and column padding included, so a change in the layout of a
// table fails the tests just as a change of its figures does.
bool has_line(const std::string &text, const std::string &line)
{
	const std::vector<std::string> lines = lines_of(text);
	return std::find(lines.begin(), lines.end(), line) != lines.end();
}

/* Writes R/Gr into a dump and stores the AWB checksum that goes with it. */
void write_r_over_gr(std::vector<uint8_t> &image, const ModuleFacts &f, unsigned code)
{
	// The code is stored high byte first: 620 is 0x026c, written as 0x02 and then 0x6c.
	const size_t at = f.awb.r_over_gr;
	image[at] = uint8_t(code >> 8);
	image[at + 1] = uint8_t(code & 0xff);
	// The checksum is taken after both bytes are in place. Without it a changed ratio would also
	// break the AWB block, and the dump would land in bin 3 instead of being judged by its limits.
	const Block &awb = block_named(f, "awb");
	image[awb.checksum] = checksum_of(image, awb.first, awb.last);
}

// The stored code counts in steps of 1/1024, so 620 reads as 0.60546875. Dividing by a power of
// two is exact in a double, which is why tests can compare such ratios with EXPECT_EQ.
double r_over_gr(const std::vector<uint8_t> &image, const FamilyFacts &f)
{
	return be16_at(image, f.awb.r_over_gr) / 1024.0;
}

// Gives the file name of dump i in a generated lot, counted from 1. The zero padding keeps name
// order and number order the same: 7 becomes 00007 and sorts before 00012.
std::string numbered(const std::string &module, unsigned i)
{
	char name[96];
	snprintf(name, sizeof(name), "%s_%05u.bin", module.c_str(), i);
	return name;
}

// Returns a reference into the given document, which must outlive it. ADD_FAILURE records the miss
// without ending the test, so there still has to be something to return: a static null value,
// which outlives the call.
const json &limit_named(const json &limits, const std::string &name)
{
	for (const json &l : limits["limits"])
		if (l["name"] == name)
			return l;
	ADD_FAILURE() << "no limit " << name << " in " << limits.dump();
	static const json none;
	return none;
}

// The parameter is the module name. GoogleTest builds a new fixture for each test, so each starts
// with its own scratch folder, and the commands run inside it, which is why the tests pass short
// relative paths.
class ReleaseTest : public ::testing::TestWithParam<std::string>
{
protected:
	const ModuleFacts &facts() const { return facts_for(GetParam()); }

	// Asks for a lot with no faults, so that the failures found later are those the test plants
	// itself. The seed tells two lots of the same module apart. A failed ASSERT in here returns
	// from this helper only, not from the calling test.
	void make_lot(const std::string &dir, unsigned count, unsigned seed)
	{
		const CamhostResult r =
			run_camhost({ "image", GetParam(), "--lot", std::to_string(count), "--seed",
				      std::to_string(seed), "--faults", "0", "-o", dir },
				    scratch_.path());
		ASSERT_EQ(r.status, 0) << r.err;
	}

	ScratchFolder scratch_;
};

// Takes limits from one lot, plants 18 known failures in a second one, and then expects the same
// 18 in the printed text, the JSONL, the CSV and the summary. The map of planted files is the
// single reference for all of them.
TEST_P(ReleaseTest, PlantedFailuresAreBinnedExactlyAndTheVerdictFollowsTheMinimumYield)
{
	// With 200 dumps one dump is half a percent, so the yields below come out exact: 182 of 200 is
	// 91.0 %.
	const unsigned kCount = 200;
	make_lot("golden", kCount, 21);
	const CamhostResult proposed = run_camhost(
		{ "limits", GetParam(), "golden", "-o", "limits.json" }, scratch_.path());
	ASSERT_EQ(proposed.status, 0) << proposed.err;
	EXPECT_EQ(proposed.out, "");
	const json limits = json::parse(text_of(read_file(scratch_.file("limits.json"))));
	EXPECT_EQ(limits["module"], GetParam());
	/* One job or many, the same bytes. */
	ASSERT_EQ(run_camhost({ "limits", GetParam(), "golden", "-o", "one.json", "--jobs", "1" },
			      scratch_.path())
			  .status,
		  0);
	EXPECT_EQ(read_file(scratch_.file("one.json")), read_file(scratch_.file("limits.json")));
	const json &ratio = limit_named(limits, "awb.r_over_gr");
	EXPECT_EQ(ratio["unit"], "ratio");
	EXPECT_EQ(ratio["severity"], "fail");
	// These limits are read back from the file and serve as the reference further down, both for
	// choosing codes that must fail and for computing the expected capability.
	const double low = ratio["low"], high = ratio["high"];
	ASSERT_LT(low, high);
	/* Codes and gains are whole numbers, and so are their limits. */
	for (const json &l : limits["limits"])
		if (l["unit"] != "ratio") {
			// A value equal to its own floor has no fraction. Ratios are left out of this check
			// because they are rounded to decimal places instead.
			EXPECT_EQ(l["low"].get<double>(), std::floor(l["low"].get<double>())) << l;
			EXPECT_EQ(l["high"].get<double>(), std::floor(l["high"].get<double>()))
				<< l;
		}

	/* The golden lot passes its own limits, whole. */
	const CamhostResult golden = run_camhost(
		{ "lot", GetParam(), "golden", "--limits", "limits.json" }, scratch_.path());
	EXPECT_EQ(golden.status, 0) << golden.out;
	EXPECT_EQ(lines_of(golden.out)[0], "PASS " + GetParam() + ": yield 100.0% (200/200)");

	/* A second lot: ten dumps with R/Gr beyond the high limit, eight with a broken block. */
	make_lot("lot", kCount, 22);
	// File name to the expected bin and the one test that should fail. A name missing from the map
	// means the dump must pass.
	std::map<std::string, std::pair<int, std::string>> planted;
	// Turns the high limit back into a code and goes clear of it. A high limit of 0.6924 is 709.02
	// codes, rounded up to 710, plus 6 is 716; the ten dumps then take 716 to 725, so no two of
	// them share a ratio and the largest is above + 9.
	const unsigned above = unsigned(std::ceil(high * 1024)) + 6;
	for (unsigned k = 0; k < 10; k++) {
		// Picks dumps 7, 26, 45 and so on up to 178, spread over the lot.
		const std::string name = numbered(GetParam(), 7 + 19 * k);
		std::vector<uint8_t> image = read_file(scratch_.file("lot/" + name));
		write_r_over_gr(image, facts(), above + k);
		write_file(scratch_.file("lot/" + name), image);
		planted[name] = { 6, "awb.r_over_gr" };
	}
	for (unsigned k = 0; k < 8; k++) {
		const std::string name = numbered(GetParam(), 12 + 23 * k);
		// The second series is 12, 35, 58 up to 173 and shares no number with the first. If the
		// steps are changed and the two meet, a dump would be planted twice and the counts below
		// would be off, so this stops the test at once.
		ASSERT_EQ(planted.count(name), 0u) << name;
		// Walks through the module's blocks and starts again when there are fewer than eight, so
		// the failing test name varies with the block.
		const Block &b = facts().blocks[k % facts().blocks.size()];
		std::vector<uint8_t> image = read_file(scratch_.file("lot/" + name));
		// One more than the right checksum, cut to a byte: 255 wraps to 0, which is still wrong.
		// The stored value is therefore bad whatever the block holds.
		image[b.checksum] = uint8_t(checksum_of(image, b.first, b.last) + 1);
		write_file(scratch_.file("lot/" + name), image);
		planted[name] = { 3, std::string("block.") + b.name };
	}

	const CamhostResult r =
		run_camhost({ "lot", GetParam(), "lot", "--limits", "limits.json", "--jsonl",
			      "r.jsonl", "--csv", "r.csv", "--summary", "s.json" },
			    scratch_.path());
	// No --min-yield is given here, and 91 % is then not enough: the run ends with 1, while 2 is
	// the status of refused arguments in the tests below. The error stream stays empty because a
	// failed verdict is a result, not an error.
	EXPECT_EQ(r.status, 1) << r.err;
	EXPECT_EQ(r.err, "");
	// The text after the module name does not depend on the verdict, so it is reused below with
	// PASS and with FAIL. Classes are listed by size: 10 limit failures before 8 invalid blocks,
	// although bin 3 comes before bin 6.
	const std::string verdict = ": yield 91.0% (182/200); 10 limit failure, 8 invalid block";
	EXPECT_EQ(lines_of(r.out)[0], "FAIL " + GetParam() + verdict);
	EXPECT_TRUE(has_line(r.out, "    1 pass                  182")) << r.out;
	EXPECT_TRUE(has_line(r.out, "    3 invalid block           8")) << r.out;
	EXPECT_TRUE(has_line(r.out, "    6 limit failure          10")) << r.out;
	const std::string first = numbered(GetParam(), 7);
	EXPECT_TRUE(has_line(r.out, "  6 limit failure    lot/" + first + ": awb.r_over_gr"))
		<< r.out;

	/* Every row's bin: exactly the planted ones fail, each with its test. */
	const std::vector<std::string> records =
		lines_of(text_of(read_file(scratch_.file("r.jsonl"))));
	ASSERT_EQ(records.size(), kCount);
	for (const std::string &line : records) {
		const json j = json::parse(line);
		// Drops the four characters of "lot/" to get the name used as key in the map.
		const std::string name = j["path"].get<std::string>().substr(4);
		const auto p = planted.find(name);
		const int bin = p == planted.end() ? 1 : p->second.first;
		EXPECT_EQ(j["bin"], bin) << name;
		EXPECT_EQ(j["bin_name"], bin == 1   ? "pass"
					 : bin == 3 ? "invalid block"
						    : "limit failure");
		EXPECT_EQ(j["failed_tests"],
			  p == planted.end() ? json::array() : json::array({ p->second.second }))
			<< name;
		EXPECT_EQ(j["warned_tests"], json::array());
	}
	const std::vector<std::string> rows = lines_of(text_of(read_file(scratch_.file("r.csv"))));
	ASSERT_EQ(rows.size(), kCount + 1);
	// With limits in force the bin and the failed tests are the last two columns, so the rows can
	// be checked from their end without knowing the columns before them.
	EXPECT_TRUE(rows[0].ends_with(",bin,failed_tests")) << rows[0];
	for (size_t i = 1; i < rows.size(); i++) {
		// The path is the first cell. Its name starts after "lot/" and ends at the first comma,
		// hence the same 4 in the start and in the length.
		const std::string name = rows[i].substr(4, rows[i].find(',') - 4);
		const auto p = planted.find(name);
		// A passing row ends in ",1," because its cell of failed tests is empty.
		EXPECT_TRUE(rows[i].ends_with(p == planted.end()
						      ? ",1,"
						      : "," + std::to_string(p->second.first) +
								"," + p->second.second))
			<< rows[i];
	}

	/* The summary, and the capability of R/Gr as computed here from the bytes, in file order. */
	const json s = json::parse(text_of(read_file(scratch_.file("s.json"))));
	EXPECT_EQ(s["verdict"], "FAIL");
	EXPECT_EQ(s["dumps"], kCount);
	EXPECT_EQ(s["passed"], 182);
	// The summary holds the yield as a fraction, whereas the verdict line prints it as a
	// percentage.
	EXPECT_EQ(s["yield"], 0.91);
	// Bins without a dump are expected with a count of 0, not left out.
	EXPECT_EQ(s["bins"], json({ { "pass", 182 },
				    { "not a dump", 0 },
				    { "invalid block", 8 },
				    { "copy", 0 },
				    { "library mismatch", 0 },
				    { "limit failure", 10 } }));
	EXPECT_EQ(s["baseline"], json::array());
	// Collects the ratios that should enter the statistics. Dumps with a broken block are skipped,
	// those beyond the limit stay in: 200 less 8 leaves the 192 expected as count below. The order
	// of the loop matters, since the moving range depends on neighbours.
	std::vector<double> values;
	for (unsigned i = 1; i <= kCount; i++) {
		const std::string name = numbered(GetParam(), i);
		if (planted.count(name) && planted[name].first == 3)
			continue;
		values.push_back(r_over_gr(read_file(scratch_.file("lot/" + name)), facts()));
	}
	double sum = 0, ranges = 0, squares = 0;
	for (size_t i = 0; i < values.size(); i++) {
		sum += values[i];
		if (i > 0)
			ranges += std::fabs(values[i] - values[i - 1]);
	}
	const double mean = sum / double(values.size());
	for (double v : values)
		squares += (v - mean) * (v - mean);
	// Spread from one dump to the next: the mean of the 191 moving ranges, divided by 1.128, the
	// usual factor for ranges of two values. A slow drift hardly raises it.
	const double sigma_within = ranges / double(values.size() - 1) / 1.128;
	// Spread of the whole lot about its mean, with n - 1. Unlike sigma_within it does not depend
	// on the order of the dumps.
	const double sigma_overall = std::sqrt(squares / double(values.size() - 1));
	// The distance from the mean to the closer limit decides cpk and ppk, while cp takes the full
	// width. With limits 0.5 and 0.7 and a mean of 0.62 it is 0.08, not 0.12.
	const double nearest = std::min(high - mean, mean - low);
	// A pointer instead of a helper's null value, so that a missing entry can end the test through
	// ASSERT_NE before it is read.
	const json *test = nullptr;
	for (const json &t : s["tests"])
		if (t["name"] == "awb.r_over_gr")
			test = &t;
	ASSERT_NE(test, nullptr) << s.dump();
	EXPECT_EQ((*test)["count"], 192);
	EXPECT_EQ((*test)["fails"], 10);
	EXPECT_EQ((*test)["low"], low);
	EXPECT_EQ((*test)["high"], high);
	EXPECT_EQ((*test)["max"], (above + 9) / 1024.0);
	// The tolerance is 3 % of the expected figure. cpk and cp rest on sigma_within and so on the
	// order of the dumps, ppk on sigma_overall and so not.
	EXPECT_NEAR((*test)["cpk"].get<double>(), nearest / (3 * sigma_within),
		    0.03 * nearest / (3 * sigma_within));
	EXPECT_NEAR((*test)["ppk"].get<double>(), nearest / (3 * sigma_overall),
		    0.03 * nearest / (3 * sigma_overall));
	EXPECT_NEAR((*test)["cp"].get<double>(), (high - low) / (6 * sigma_within),
		    0.03 * (high - low) / (6 * sigma_within));

	/* The exit status follows --min-yield: 91 % passes 182 of 200 exactly, 91.5 % does not. */
	const CamhostResult at = run_camhost({ "lot", GetParam(), "lot", "--limits", "limits.json",
					       "--min-yield", "91" },
					     scratch_.path());
	// The limits and bins are those of the run above. Only the required yield differs, and a yield
	// equal to it is enough.
	EXPECT_EQ(at.status, 0);
	EXPECT_EQ(lines_of(at.out)[0], "PASS " + GetParam() + verdict);
	const CamhostResult over = run_camhost({ "lot", GetParam(), "lot", "--limits",
						 "limits.json", "--min-yield", "91.5" },
					       scratch_.path());
	EXPECT_EQ(over.status, 1);
	EXPECT_EQ(lines_of(over.out)[0], "FAIL " + GetParam() + verdict);
}

// Takes a copy because it sorts. An even count gives the mean of the two middle values: 1, 2, 4, 9
// gives 3. The list must not be empty, as there would be no middle to read.
double median_of(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	const size_t n = v.size();
	return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median distance from the median, scaled by 1.4826 so that it agrees with the standard
// deviation on normal data. For 600, 610, 620, 630, 640 the distances are 20, 10, 0, 10, 20, their
// median is 10 and the result 14.826. A few far outliers hardly move it.
double robust_sigma(const std::vector<double> &v)
{
	const double m = median_of(v);
	std::vector<double> off;
	for (double x : v)
		off.push_back(std::fabs(x - m));
	return 1.4826 * median_of(off);
}

/* Mann-Whitney by counting pairs, with the normal approximation, tie and continuity corrections. */
double mann_whitney_p(const std::vector<double> &a, const std::vector<double> &b)
{
	// Each pair counts 1 when the value of a is larger and 0.5 when both are equal. For a = {2, 3}
	// and b = {1, 2} that is 3.5 out of 4. Two lots without a shift come out near half the pairs.
	double u = 0;
	for (double x : a)
		for (double y : b)
			u += x > y ? 1.0 : x == y ? 0.5 : 0.0;
	// How often each value occurs in both lots together. Doubles work as keys here because equal
	// codes divided by 1024 give identical values.
	std::map<double, double> counts;
	for (double x : a)
		counts[x]++;
	for (double y : b)
		counts[y]++;
	// A value seen once adds 0, one seen twice 6, so only ties reduce the variance below.
	double ties = 0;
	for (const auto &[value, t] : counts)
		ties += t * t * t - t;
	const double n1 = double(a.size()), n2 = double(b.size()), n = n1 + n2;
	// Without ties this is the root of n1 * n2 * (n + 1) / 12, about 1156 for two lots of 200. If
	// all values of both lots were equal it would be zero, so the lots compared need some spread.
	const double sd = std::sqrt(n1 * n2 / 12.0 * (n + 1 - ties / (n * (n - 1))));
	// The distance from the expected half is cut by 0.5 for continuity and held at 0, so a tiny
	// distance cannot turn into a negative z.
	const double z = std::max(0.0, std::fabs(u - n1 * n2 / 2) - 0.5) / sd;
	// Two-sided p: z of 1.96 gives about 0.05. The sign of the shift is already gone through fabs.
	return std::erfc(z / std::sqrt(2.0));
}

// Reads the files from disk, so it sees what the test has written there. It takes whatever files
// the folder holds, which must all be dumps. The medians and the rank test do not depend on the
// order of the result.
std::vector<double> r_over_gr_of_lot(const ScratchFolder &scratch, const std::string &dir,
				     const FamilyFacts &f)
{
	std::vector<double> values;
	for (const std::string &name : files_in(scratch.file(dir)))
		values.push_back(r_over_gr(read_file(scratch.file(dir + "/" + name)), f));
	return values;
}

// Works like limit_named, but on the array itself rather than on the document around it.
const json &entry_named(const json &entries, const std::string &name)
{
	for (const json &e : entries)
		if (e["name"] == name)
			return e;
	ADD_FAILURE() << "no entry " << name << " in " << entries.dump();
	static const json none;
	return none;
}

// Counts the reported runs, not the dumps in them: ten neighbouring dumps beyond the line are a
// single entry. A lot with scattered outliers therefore gives a higher number than one with a
// single long stretch.
size_t drift_runs(const json &summary, const std::string &name, const std::string &rule)
{
	size_t runs = 0;
	for (const json &d : summary["drift"])
		runs += d["name"] == name && d["rule"] == rule ? 1 : 0;
	return runs;
}

// Raises one quantity in the whole second lot by a known amount and checks camhost's comparison
// with the golden lot against the statistics computed by the helpers above. Another quantity, left
// as generated, must not be flagged.
TEST_P(ReleaseTest, ABaselineFlagsTheShiftedQuantityAndCentresTheDrift)
{
	make_lot("golden", 200, 31);
	ASSERT_EQ(run_camhost({ "limits", GetParam(), "golden", "-o", "limits.json" },
			      scratch_.path())
			  .status,
		  0);
	const json limits = json::parse(text_of(read_file(scratch_.file("limits.json"))));
	const std::vector<double> golden = r_over_gr_of_lot(scratch_, "golden", facts());
	ASSERT_EQ(golden.size(), 200u);

	/* Every dump of a second lot with R/Gr raised by 1.7 robust sigmas of the golden lot. */
	make_lot("lot", 200, 32);
	// The sigma is a ratio, so times 1024 makes it codes: a sigma of 14.826 codes gives 25.2,
	// rounded to 25. The same step goes to all dumps, so the median moves and the spread stays.
	const unsigned step = unsigned(std::lround(1.7 * robust_sigma(golden) * 1024));
	// A golden lot without spread would give a step of 0 and leave nothing to detect.
	ASSERT_GT(step, 0u);
	for (const std::string &name : files_in(scratch_.file("lot"))) {
		std::vector<uint8_t> image = read_file(scratch_.file("lot/" + name));
		write_r_over_gr(image, facts(), be16_at(image, facts().awb.r_over_gr) + step);
		write_file(scratch_.file("lot/" + name), image);
	}
	// Read back after the rewrite, so the expected figures come from the very bytes camhost is
	// given.
	const std::vector<double> lot = r_over_gr_of_lot(scratch_, "lot", facts());

	const CamhostResult r =
		run_camhost({ "lot", GetParam(), "lot", "--limits", "limits.json", "--baseline",
			      "golden", "--summary", "s.json", "--min-yield", "0" },
			    scratch_.path());
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	const json summary = json::parse(text_of(read_file(scratch_.file("s.json"))));
	const json &baseline = summary["baseline"];
	// The baseline table has one entry per limit, in the order of the limits file.
	ASSERT_EQ(baseline.size(), limits["limits"].size());
	for (size_t k = 0; k < baseline.size(); k++)
		EXPECT_EQ(baseline[k]["name"], limits["limits"][k]["name"]) << k;

	const json &ratio = entry_named(baseline, "awb.r_over_gr");
	const json &limit = limit_named(limits, "awb.r_over_gr");
	// Positive when the lot lies above the golden lot. Medians are used on both sides, and the
	// width below turns the shift into a share of the distance between the limits.
	const double shift = median_of(lot) - median_of(golden);
	const double width = limit["high"].get<double>() - limit["low"].get<double>();
	const double p = mann_whitney_p(lot, golden);
	EXPECT_NEAR(ratio["shift"].get<double>(), shift, 1e-12);
	EXPECT_NEAR(ratio["shift_of_width"].get<double>(), shift / width, 1e-12);
	EXPECT_NEAR(ratio["spread_ratio"].get<double>(), robust_sigma(lot) / robust_sigma(golden),
		    1e-12);
	// The tolerance is relative, because p is tiny for a shift this large and a fixed tolerance
	// would accept almost any small value.
	EXPECT_NEAR(ratio["p"].get<double>(), p, 1e-6 * p);
	EXPECT_EQ(ratio["flagged"], true);
	EXPECT_EQ(entry_named(baseline, "awb.b_over_gr")["flagged"], false);
	// The expected row is formatted from the summary's own figures, so this checks that text and
	// JSON agree. The star belongs to the row of a flagged quantity.
	char row[160];
	snprintf(row, sizeof(row), "  * %-24s %12.6g %12.6g %10.6g %12.6g", "awb.r_over_gr",
		 ratio["shift"].get<double>(), ratio["shift_of_width"].get<double>(),
		 ratio["spread_ratio"].get<double>(), ratio["p"].get<double>());
	EXPECT_TRUE(has_line(r.out, row)) << r.out;
	EXPECT_TRUE(has_line(r.out, "baseline: shifted against golden: awb.r_over_gr")) << r.out;
	EXPECT_TRUE(has_line(r.out, "drift (Western Electric rules, centre and sigma from the "
				    "baseline's median and robust sigma): " +
					    std::to_string(summary["drift"].size())))
		<< r.out;
	/* Flags leave the bins and verdict as they were without a baseline. */
	const CamhostResult alone =
		run_camhost({ "lot", GetParam(), "lot", "--limits", "limits.json", "--summary",
			      "alone.json", "--min-yield", "0" },
			    scratch_.path());
	ASSERT_EQ(alone.status, 0) << alone.err;
	const json without = json::parse(text_of(read_file(scratch_.file("alone.json"))));
	EXPECT_EQ(without["baseline"], json::array());
	// The baseline only informs: the bins and the verdict line must be the same with and without
	// it.
	EXPECT_EQ(without["bins"], summary["bins"]);
	EXPECT_EQ(lines_of(alone.out)[0], lines_of(r.out)[0]);
	/* Centred on the golden lot, the raised R/Gr is often beyond 3 sigma; centred on itself, rarely. */
	EXPECT_GE(drift_runs(summary, "awb.r_over_gr", "one beyond 3 sigma"), 5u)
		<< summary["drift"];
	EXPECT_LT(drift_runs(without, "awb.r_over_gr", "one beyond 3 sigma"), 5u)
		<< without["drift"];

	/* The golden lot against itself: no shift at all. */
	const CamhostResult self = run_camhost({ "lot", GetParam(), "golden", "--limits",
						 "limits.json", "--baseline", "golden" },
					       scratch_.path());
	// Equal lots have equal medians, and the rank test finds exactly half the pairs, so nothing
	// can be flagged.
	EXPECT_EQ(self.status, 0) << self.err;
	EXPECT_TRUE(has_line(self.out, "baseline: no shift against golden")) << self.out;
}

INSTANTIATE_TEST_SUITE_P(Modules, ReleaseTest,
			 ::testing::Values(std::string(kRearMain), std::string(kFront)));

/* A dump made from the sample image with R/Gr replaced. */
std::vector<uint8_t> sample_with_ratio(const std::string &module, unsigned code)
{
	// Starts from the same sample file each time, so two images with the same code are identical
	// and two with different codes differ only in R/Gr and its checksum. The tests below use this
	// to make copies on purpose.
	std::vector<uint8_t> image = read_file(sample_image_path(module));
	write_r_over_gr(image, facts_for(module), code);
	return image;
}

// Runs the proposal on five hand-made dumps whose median and deviation are round numbers, once
// with the default k and once with --k 2, so that the limits can be checked digit by digit.
TEST(Limits, ProposedAsMedianPlusMinusKRobustSigmasRoundedOutwards)
{
	ScratchFolder scratch;
	fs::create_directory(scratch.file("lot"));
	/* R/Gr 600 to 640 / 1024: median 620/1024, MAD 10/1024. */
	for (unsigned code : { 600, 610, 620, 630, 640 })
		write_file(scratch.file("lot/" + std::to_string(code) + ".bin"),
			   sample_with_ratio(kRearMain, code));
	struct expected_limits {
		// Extra arguments for the run. An empty list leaves k at its default, which the first pair
		// of limits shows to be 6.
		std::vector<std::string> k;
		double low, high;
	};
	/*
	 * 1.4826 * 10/1024 = 0.014478515625, three digits: steps of 0.0001.
	 * k 6: 0.60546875 -/+ 0.08687109375; k 2: -/+ 0.02895703125.
	 */
	for (const expected_limits &e : { expected_limits{ {}, 0.5185, 0.6924 },
					  expected_limits{ { "--k", "2" }, 0.5765, 0.6345 } }) {
		std::vector<std::string> args = { "limits", kRearMain, "lot", "-o", "l.json" };
		args.insert(args.end(), e.k.begin(), e.k.end());
		const CamhostResult r = run_camhost(args, scratch.path());
		ASSERT_EQ(r.status, 0) << r.err;
		const json limits = json::parse(text_of(read_file(scratch.file("l.json"))));
		// Both limits move away from the median when rounded. For k 6 the exact bounds are
		// 0.51859765625 and 0.69233984375, giving 0.5185 and 0.6924; for k 2 they are
		// 0.57651171875 and 0.63442578125, giving 0.5765 and 0.6345. Rounding to nearest would
		// give 0.5186 and 0.6923 for k 6.
		EXPECT_EQ(limit_named(limits, "awb.r_over_gr"), json({ { "name", "awb.r_over_gr" },
								       { "low", e.low },
								       { "high", e.high },
								       { "unit", "ratio" },
								       { "severity", "fail" } }));
		/* A quantity with no spread: both limits are its one value. */
		const json &gain = limit_named(limits, "lsc.r.centre");
		EXPECT_EQ(gain["low"], gain["high"]);
		EXPECT_EQ(gain["unit"], "gain");
		EXPECT_EQ(limit_named(limits, "af.infinity")["unit"], "DAC code");
		EXPECT_EQ(limit_named(limits, "aec.master_gain")["unit"], "code");
		EXPECT_EQ(limit_named(limits, "lsc.b.falloff")["unit"], "ratio");
		// 41 limits in all; the sum is written by group, so a quantity added to the rear module
		// changes one term.
		EXPECT_EQ(limits["limits"].size(), 3u + 3u + 24u + 6u + 5u);
	}
	/* Nothing written beside it but the file itself. */
	EXPECT_EQ(files_in(scratch.path()), std::vector<std::string>{ "l.json" });
	/* The lot passes its own limits, also where both are its one value. */
	const CamhostResult own =
		run_camhost({ "lot", kRearMain, "lot", "--limits", "l.json" }, scratch.path());
	// Where low and high are equal, each dump sits exactly on both, so a limit itself counts as
	// inside.
	EXPECT_EQ(own.status, 0) << own.out;
	EXPECT_EQ(lines_of(own.out)[0], std::string("PASS ") + kRearMain + ": yield 100.0% (5/5)");
}

// Puts one dump or more into each bin that needs no library, then checks bins, failed tests and
// the HTML page. Where several tests fail, the bin follows the fixed order block, copy, library,
// limit. The names start with a to h to fix the order in which copies are found: a_pass.bin comes
// first and is the original.
TEST(Release, EveryFailureClassTakesItsBinInOrder)
{
	ScratchFolder scratch;
	fs::create_directory(scratch.file("lot"));
	const ModuleFacts &f = facts_for(kRearMain);
	auto put = [&](const std::string &name, const std::vector<uint8_t> &image) {
		write_file(scratch.file("lot/" + name), image);
	};
	put("a_pass.bin", sample_with_ratio(kRearMain, 600));
	put("b_copy.bin", sample_with_ratio(kRearMain, 600));
	/* The same calibration under another module id (byte 1, outside every block). */
	std::vector<uint8_t> other_id = sample_with_ratio(kRearMain, 600);
	// The XOR changes the byte whatever it holds. No checksum needs redoing, and the files now
	// differ while their calibration is the same, so a comparison of whole files would miss this
	// copy.
	other_id[1] ^= 0x5a;
	put("c_same_calibration.bin", other_id);
	/* A broken AWB block in a copy of a broken dump: invalid first, then copy. */
	std::vector<uint8_t> broken = sample_with_ratio(kRearMain, 610);
	// Flipping one bit makes the checksum wrong whatever it was. Code 610 is used nowhere else
	// here, so this dump is not also a copy of a_pass.bin.
	broken[block_named(f, "awb").checksum] ^= 1;
	put("d_broken.bin", broken);
	put("e_broken_copy.bin", broken);
	put("f_inside.bin", sample_with_ratio(kRearMain, 700));
	put("g_fail.bin", sample_with_ratio(kRearMain, 800));
	write_file(scratch.file("lot/h_short.bin"), std::string("short"));
	// The limit on lsc.r.centre allows only 0 and has severity warn. The dumps that can be read
	// exceed it, which shows that a warning is listed without changing the bin. The one limit
	// meant to fail a dump is the high of 0.7, which is 716.8 codes.
	write_file(scratch.file("limits.json"),
		   std::string(R"({"module": "quarv_imx486_ofilm_ii", "limits": [
			{"name": "awb.b_over_gr", "low": 0, "high": 10, "unit": "ratio", "severity": "warn"},
			{"name": "awb.r_over_gr", "low": 0.5, "high": 0.7, "unit": "ratio", "severity": "fail"},
			{"name": "awb.gb_over_gr", "low": 0, "high": 5, "unit": "ratio", "severity": "fail"},
			{"name": "lsc.r.centre", "low": 0, "high": 0, "unit": "gain", "severity": "warn"}]})"));
	/* 700 / 1024 is 0.68359375, inside; 800 / 1024 beyond: a fail. */
	const CamhostResult r = run_camhost({ "lot", kRearMain, "lot", "--limits", "limits.json",
					      "--jsonl", "r.jsonl", "--min-yield", "0" },
					    scratch.path());
	EXPECT_EQ(r.status, 0) << r.err;
	// Only a_pass.bin and f_inside.bin pass, 2 of 8. Classes of equal size are listed by bin
	// number: invalid block (3) before copy (4), and not a dump (2) before limit failure (6).
	EXPECT_EQ(lines_of(r.out)[0],
		  std::string("PASS ") + kRearMain +
			  ": yield 25.0% (2/8); 2 invalid block, 2 copy, 1 not a dump, "
			  "1 limit failure");
	std::map<std::string, json> rows;
	for (const std::string &line : lines_of(text_of(read_file(scratch.file("r.jsonl"))))) {
		const json j = json::parse(line);
		rows[j["path"].get<std::string>().substr(4)] = j;
	}
	auto bin_of = [&](const std::string &name) {
		const json &j = rows[name];
		return json({ j["bin"], j["bin_name"], j["failed_tests"], j["warned_tests"] });
	};
	const json no = json::array();
	EXPECT_EQ(bin_of("a_pass.bin"), json({ 1, "pass", no, { "lsc.r.centre" } }));
	EXPECT_EQ(bin_of("b_copy.bin"), json({ 4, "copy", { "copy" }, { "lsc.r.centre" } }));
	EXPECT_EQ(bin_of("c_same_calibration.bin"),
		  json({ 4, "copy", { "copy" }, { "lsc.r.centre" } }));
	EXPECT_EQ(bin_of("d_broken.bin"),
		  json({ 3, "invalid block", { "block.awb" }, { "lsc.r.centre" } }));
	// All failed tests are listed, but the bin is that of the first.
	EXPECT_EQ(bin_of("e_broken_copy.bin"),
		  json({ 3, "invalid block", { "block.awb", "copy" }, { "lsc.r.centre" } }));
	EXPECT_EQ(bin_of("f_inside.bin"), json({ 1, "pass", no, { "lsc.r.centre" } }));
	EXPECT_EQ(bin_of("g_fail.bin"),
		  json({ 6, "limit failure", { "awb.r_over_gr" }, { "lsc.r.centre" } }));
	// The warning list is empty because no quantity could be read from this file.
	EXPECT_EQ(bin_of("h_short.bin"), json({ 2, "not a dump", { "file" }, no }));

	/* The page opens with the verdict, the bins largest first, the capability and the failing files. */
	const CamhostResult page = run_camhost({ "lot", kRearMain, "lot", "--limits", "limits.json",
						 "--html", "page.html", "--min-yield", "0" },
					       scratch.path());
	EXPECT_EQ(page.status, 0) << page.err;
	const std::string html = text_of(read_file(scratch.file("page.html")));
	const size_t verdict = html.find(std::string("<p id=\"verdict\" class=\"pass\"><strong>") +
					 lines_of(r.out)[0] + "</strong>");
	EXPECT_NE(verdict, std::string::npos) << html;
	EXPECT_LT(verdict, html.find("id=\"findings\""));
	size_t last = html.find("id=\"pareto\"");
	ASSERT_NE(last, std::string::npos);
	// Each search starts where the last bar was found, so the bars must also appear in this order,
	// not merely be present.
	for (const char *bar :
	     { "<title>2 invalid block</title>", "<title>2 copy</title>",
	       "<title>1 not a dump</title>", "<title>1 limit failure</title>" }) {
		const size_t at = html.find(bar, last);
		EXPECT_NE(at, std::string::npos) << bar;
		last = at;
	}
	// The last two cells are count and fails. Five dumps have a valid AWB block: a, b, c, f and g.
	// Copies are counted, and g is the one failure.
	EXPECT_NE(
		html.find(
			"<tr><td>awb.r_over_gr</td><td>ratio</td><td>0.5</td><td>0.7</td><td>5</td><td>1</td>"),
		std::string::npos);
	EXPECT_NE(html.find("<tr><td>lot/g_fail.bin</td><td>" +
			    rows["g_fail.bin"]["identity"].get<std::string>() +
			    "</td><td>6 limit failure</td><td>awb.r_over_gr</td></tr>"),
		  std::string::npos);
	// The page names only the first failed test, although the record of this dump lists "copy" as
	// well.
	EXPECT_NE(html.find("<tr><td>lot/e_broken_copy.bin</td><td>" +
			    rows["e_broken_copy.bin"]["identity"].get<std::string>() +
			    "</td><td>3 invalid block</td><td>block.awb</td></tr>"),
		  std::string::npos);
	EXPECT_EQ(html.find("<td>lot/a_pass.bin</td><td>module"), std::string::npos);
	/* Limit lines on the histograms of limited quantities only. */
	auto limit_lines = [&](const std::string &id) {
		// Cuts out the one figure with this id, so that lines of the other histograms are not
		// counted.
		const size_t at = html.find("id=\"hist-" + id + "\"");
		const std::string figure = html.substr(at, html.find("</figure>", at) - at);
		size_t n = 0;
		for (size_t p = 0; (p = figure.find("class=\"limit\"", p)) != std::string::npos;
		     p++)
			n++;
		return n;
	};
	EXPECT_EQ(limit_lines("lsc-r-centre"), 2u);
	EXPECT_EQ(limit_lines("af-macro"), 0u);

	/* A difference from the library comes before a limit. */
	const CamhostResult lib = run_camhost(
		{ "lot", kRearMain, "lot/g_fail.bin", "lot/a_pass.bin", "--limits", "limits.json",
		  "--jsonl", "l.jsonl", "--with-library", "--alter-decoder-field", "af.macro_dac" },
		scratch.path());
	// The altered field makes the decoder differ from the library in both dumps, so neither
	// passes, not even the one within its limits.
	EXPECT_EQ(lib.status, 1) << lib.err;
	EXPECT_EQ(lines_of(lib.out)[0],
		  std::string("FAIL ") + kRearMain + ": yield 0.0% (0/2); 2 library mismatch");
	const std::vector<std::string> lib_rows =
		lines_of(text_of(read_file(scratch.file("l.jsonl"))));
	ASSERT_EQ(lib_rows.size(), 2u);
	// The rows are in name order, not in the order of the arguments: a_pass.bin comes first and
	// fails on the library alone. g_fail.bin also breaks its limit, which is listed after the
	// library.
	EXPECT_EQ(json::parse(lib_rows[0])["failed_tests"], json({ "library.af.macro_dac" }));
	EXPECT_EQ(json::parse(lib_rows[1])["failed_tests"],
		  json({ "library.af.macro_dac", "awb.r_over_gr" }));
}

// Builds a series that is quiet for twenty dumps and then jumps, so that all four rules fire over
// the same stretch and each must name the same first and last file.
TEST(Release, DriftIsFoundByEachWesternElectricRule)
{
	ScratchFolder scratch;
	fs::create_directory(scratch.file("lot"));
	/*
	 * 1 to 20 alternate 621 and 619: centre 620 (the median of the first
	 * ten), sigma 2 / 1.128 (their moving range), each within one sigma;
	 * 21 to 30 sit at 640, eleven sigmas above.
	 */
	for (unsigned i = 1; i <= 30; i++) {
		char name[32];
		snprintf(name, sizeof(name), "lot/d%02u.bin", i);
		write_file(scratch.file(name), sample_with_ratio(kFront, i > 20	 ? 640
									 : i % 2 ? 621
										 : 619));
	}
	write_file(scratch.file("limits.json"),
		   std::string(R"({"module": "quarv_imx376_ofilm_front_ii", "limits": [
			{"name": "awb.r_over_gr", "low": 0.5, "high": 0.7, "unit": "ratio", "severity": "fail"}]})"));
	/* The dumps are copies of three: a yield of 0 % is enough here. */
	const CamhostResult r = run_camhost({ "lot", kFront, "lot", "--limits", "limits.json",
					      "--summary", "s.json", "--min-yield", "0" },
					    scratch.path());
	EXPECT_EQ(r.status, 0) << r.err;
	const json s = json::parse(text_of(read_file(scratch.file("s.json"))));
	json expected = json::array();
	for (const char *rule : { "one beyond 3 sigma", "two of three beyond 2 sigma",
				  "four of five beyond 1 sigma", "eight on one side" }) {
		// The rules need 1, 2, 4 and 8 dumps to fire, so they are met at d21, d22, d24 and d28.
		// Still the range starts at d21, the first dump beyond the line; d20 holds 619 and lies on
		// the other side of the centre.
		expected.push_back({ { "name", "awb.r_over_gr" },
				     { "rule", rule },
				     { "from", "lot/d21.bin" },
				     { "to", "lot/d30.bin" } });
		EXPECT_TRUE(has_line(r.out, std::string("  awb.r_over_gr: ") + rule +
						    ", lot/d21.bin to lot/d30.bin"))
			<< r.out;
	}
	EXPECT_EQ(s["drift"], expected);
	const json &t = s["tests"][0];
	// Copies take part in the statistics, so all 30 count. Sorted, the 15th and 16th values are
	// both 621, the median, which differs from the centre of 620 used for the drift.
	EXPECT_EQ(t["count"], 30);
	EXPECT_EQ(t["fails"], 0);
	EXPECT_EQ(t["min"], 619 / 1024.0);
	EXPECT_EQ(t["max"], 640 / 1024.0);
	EXPECT_EQ(t["median"], 621 / 1024.0);
}

TEST(Release, CapabilityWithoutSpreadIsNullAndTheYieldIsCutNotRounded)
{
	ScratchFolder scratch;
	fs::create_directory(scratch.file("lot"));
	// The fifth character of the path is the letter, so the codes are 600 + 97 = 697 and 600 + 98
	// = 698. The two dumps differ, and the third file written below is a plain copy of the first.
	for (const char *name : { "lot/a.bin", "lot/b.bin" })
		write_file(scratch.file(name), sample_with_ratio(kRearMain, 600 + name[4]));
	write_file(scratch.file("lot/c.bin"), read_file(scratch.file("lot/a.bin")));
	write_file(scratch.file("limits.json"),
		   std::string(R"({"module": "quarv_imx486_ofilm_ii", "limits": [
			{"name": "lsc.r.centre", "low": 0, "high": 5000, "unit": "gain", "severity": "fail"}]})"));
	const CamhostResult r = run_camhost({ "lot", kRearMain, "lot", "--limits", "limits.json",
					      "--summary", "s.json" },
					    scratch.path());
	EXPECT_EQ(r.status, 1) << r.err;
	/* Two of three is 66.6 %, never rounded up. */
	EXPECT_EQ(lines_of(r.out)[0],
		  std::string("FAIL ") + kRearMain + ": yield 66.6% (2/3); 1 copy");
	const json t = json::parse(text_of(read_file(scratch.file("s.json"))))["tests"][0];
	// The sample's gain is the same in all three dumps. With a spread of zero the capability would
	// be a division by zero, so null is expected instead of a number.
	EXPECT_EQ(t["stdev"], 0.0);
	EXPECT_EQ(t["cp"], nullptr);
	EXPECT_EQ(t["cpk"], nullptr);
	EXPECT_EQ(t["ppk"], nullptr);
}

/* The test table for a spreadsheet: --summary's columns, a row per limit, an undefined figure an empty cell. */
TEST(Release, TestTableAsCsvHasTheSummaryColumnsAndValues)
{
	ScratchFolder scratch;
	fs::create_directory(scratch.file("lot"));
	// The letters give codes 697, 698 and 699, or about 0.681 to 0.683: three different dumps
	// within the limits, so the run passes without --min-yield.
	for (const char *name : { "lot/a.bin", "lot/b.bin", "lot/c.bin" })
		write_file(scratch.file(name), sample_with_ratio(kRearMain, 600 + name[4]));
	write_file(scratch.file("limits.json"),
		   std::string(R"({"module": "quarv_imx486_ofilm_ii", "limits": [
			{"name": "awb.r_over_gr", "low": 0.5, "high": 0.8, "unit": "ratio", "severity": "fail"},
			{"name": "lsc.r.centre", "low": 0, "high": 5000, "unit": "gain", "severity": "warn"}]})"));
	const CamhostResult r = run_camhost({ "lot", kRearMain, "lot", "--limits", "limits.json",
					      "--summary", "s.json", "--tests-csv", "t.csv" },
					    scratch.path());
	ASSERT_EQ(r.status, 0) << r.err;
	const char *columns[] = { "name", "unit", "low",    "high", "count", "fails",
				  "min",  "mean", "median", "max",  "stdev", "p1",
				  "p5",	  "p95",  "p99",    "cp",   "cpk",   "ppk" };
	std::string want =
		"name,unit,low,high,count,fails,min,mean,median,max,stdev,p1,p5,p95,p99,cp,cpk,ppk\n";
	const json summary = json::parse(text_of(read_file(scratch.file("s.json"))));
	// Builds the expected table from the summary: text as it is, numbers as the JSON prints them,
	// null as an empty cell. A difference in digits between the two outputs therefore fails the
	// test. The comma is left out only while the row is still empty, which holds for the name
	// alone.
	for (const json &t : summary["tests"]) {
		std::string row;
		for (const char *c : columns)
			row += std::string(row.empty() ? "" : ",") +
			       (t[c].is_null()	   ? ""
				: t[c].is_string() ? t[c].get<std::string>()
						   : t[c].dump());
		want += row + "\n";
	}
	const std::string got = text_of(read_file(scratch.file("t.csv")));
	EXPECT_EQ(got, want);
	/* The three ratios 0.6-ish differ, the centre gains do not: cp of the centre is undefined. */
	EXPECT_EQ(lines_of(got).size(), 3u);
	// rfind with start 0 returns 0 only if the line begins with this text.
	EXPECT_EQ(lines_of(got)[1].rfind("awb.r_over_gr,ratio,0.5,0.8,3,0,", 0), 0u) << got;
	EXPECT_EQ(lines_of(got)[2].rfind("lsc.r.centre,gain,0.0,5000.0,3,0,", 0), 0u) << got;
	// The last three cells are cp, cpk and ppk. All are empty, so the row ends in their three
	// commas.
	EXPECT_EQ(lines_of(got)[2].substr(lines_of(got)[2].size() - 3), ",,,") << got;
}

TEST(Release, CapabilityFollowsTheBuildDateBeforeTheFileName)
{
	ScratchFolder scratch;
	fs::create_directory(scratch.file("lot"));
	/* Byte 4 of a rear identity is its day: a on the 1st, b on the 3rd, c on the 2nd. */
	struct dump {
		const char *name;
		unsigned code;
		uint8_t day;
	};
	for (const dump &d : { dump{ "lot/a.bin", 600, 1 }, dump{ "lot/b.bin", 700, 3 },
			       dump{ "lot/c.bin", 600, 2 } }) {
		std::vector<uint8_t> image = sample_with_ratio(kRearMain, d.code);
		image[4] = d.day;
		write_file(scratch.file(d.name), image);
	}
	write_file(scratch.file("limits.json"),
		   std::string(R"({"module": "quarv_imx486_ofilm_ii", "limits": [
			{"name": "awb.r_over_gr", "low": 0.5, "high": 0.7, "unit": "ratio", "severity": "fail"}]})"));
	const CamhostResult r = run_camhost({ "lot", kRearMain, "lot", "--limits", "limits.json",
					      "--summary", "s.json", "--min-yield", "0" },
					    scratch.path());
	EXPECT_EQ(r.status, 0) << r.err;
	const json t = json::parse(text_of(read_file(scratch.file("s.json"))))["tests"][0];
	/* In date order 600, 600, 700: moving ranges 0 and 100, not 100 and 100 as by name. */
	const double sigma = (100 / 1024.0) / 2 / 1.128;
	const double mean = (600 + 600 + 700) / 3.0 / 1024;
	EXPECT_NEAR(t["cp"].get<double>(), 0.2 / (6 * sigma), 1e-9);
	// The mean is about 0.6185, closer to the high limit of 0.7 than to 0.5, so cpk is measured
	// from the high side and is about 0.63.
	EXPECT_NEAR(t["cpk"].get<double>(), (0.7 - mean) / (3 * sigma), 1e-9);
}

struct BadLimits {
	// Becomes the last part of the test's name, so it must be unique and made of letters, digits
	// and underscores.
	const char *what;
	const char *file; /* the limits file's text; empty: none written */
	// Appended to a lot command that would otherwise succeed.
	std::vector<std::string> args;
	// The expected error without the "camhost: " in front and the newline at the end, which the
	// test adds.
	const char *message;
};

const char kEntry[] =
	R"("name": "awb.r_over_gr", "low": 0.5, "high": 0.7, "unit": "ratio", "severity": "fail")";

// Entries are pasted in as they are: objects with their braces, separated by commas. Empty text
// gives a valid file with no limits.
std::string limits_text(const std::string &entries, const char *module = kRearMain)
{
	return std::string(R"({"module": ")") + module + R"(", "limits": [)" + entries + "]}";
}

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of BadLimits.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const BadLimits &c, std::ostream *out)
{
	*out << c.what;
}

class BadLimitsTest : public ::testing::TestWithParam<BadLimits>
{
};

// Each case must end with status 2, one exact message and no trace on disk. A lot of three dumps
// without faults is made first, so that the bad argument or limits file is the only reason to
// refuse.
TEST_P(BadLimitsTest, RefusedBeforeAnythingIsWrittenWithTheFileAndEntryNamed)
{
	ScratchFolder scratch;
	ASSERT_EQ(run_camhost({ "image", kRearMain, "--lot", "3", "--faults", "0", "-o", "lot" },
			      scratch.path())
			  .status,
		  0);
	if (*GetParam().file)
		write_file(scratch.file("bad.json"), std::string(GetParam().file));
	std::vector<std::string> args = { "lot", kRearMain, "lot", "--jsonl", "out.jsonl" };
	args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
	const CamhostResult r = run_camhost(args, scratch.path());
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, std::string("camhost: ") + GetParam().message + "\n");
	EXPECT_FALSE(fs::exists(scratch.file("out.jsonl")));
	if (*GetParam().file) {
		// Matters most for the case where --summary names the limits file by another spelling,
		// ./bad.json: the refusal must come before the file is opened for writing.
		EXPECT_EQ(text_of(read_file(scratch.file("bad.json"))), GetParam().file);
	}
	// Apart from the limits file nothing may be left, which also covers a temporary file under
	// another name. The lot is a folder and not listed.
	std::vector<std::string> left = files_in(scratch.path());
	std::erase(left, "bad.json");
	EXPECT_EQ(left, std::vector<std::string>{});
}

// One complete entry for the rear module, used below as a limits file written by hand rather than
// proposed.
const std::string kGood = limits_text(std::string("{") + kEntry + "}");

// Messages count entries from 0, so limits[1] is the second. The text after "malformed JSON" comes
// from the JSON library and may change with it; column 48 is the place just after the 47
// characters of that file. An empty file text means that no limits file is written, as for the
// options that need --limits.
INSTANTIATE_TEST_SUITE_P(
	Cases, BadLimitsTest,
	::testing::Values(
		BadLimits{
			"unknown_quantity",
			R"({"module": "quarv_imx486_ofilm_ii", "limits": [{"name": "awb.r_over_b", "low": 0, "high": 1, "unit": "ratio", "severity": "fail"}]})",
			{ "--limits", "bad.json" },
			"bad.json: limits[0] (awb.r_over_b): not a quantity of a rear main lot" },
		BadLimits{
			"low_above_high",
			R"({"module": "quarv_imx486_ofilm_ii", "limits": [{"name": "af.macro", "low": 0, "high": 900, "unit": "DAC code", "severity": "warn"}, {"name": "awb.r_over_gr", "low": 0.7, "high": 0.6, "unit": "ratio", "severity": "fail"}]})",
			{ "--limits", "bad.json" },
			"bad.json: limits[1] (awb.r_over_gr): low 0.7 is above high 0.6" },
		BadLimits{
			"missing_low",
			R"({"module": "quarv_imx486_ofilm_ii", "limits": [{"name": "awb.r_over_gr", "high": 0.6, "unit": "ratio", "severity": "fail"}]})",
			{ "--limits", "bad.json" },
			"bad.json: limits[0] (awb.r_over_gr): no \"low\"" },
		BadLimits{
			"high_as_text",
			R"({"module": "quarv_imx486_ofilm_ii", "limits": [{"name": "awb.r_over_gr", "low": 0.5, "high": "NaN", "unit": "ratio", "severity": "fail"}]})",
			{ "--limits", "bad.json" },
			"bad.json: limits[0] (awb.r_over_gr): \"high\" must be a number, found \"NaN\"" },
		BadLimits{
			"infinite_high",
			R"({"module": "quarv_imx486_ofilm_ii", "limits": [{"name": "awb.r_over_gr", "low": 0.5, "high": 1e999, "unit": "ratio", "severity": "fail"}]})",
			{ "--limits", "bad.json" },
			"bad.json: the number 1e999 is too large for any field" },
		BadLimits{
			"null_low",
			R"({"module": "quarv_imx486_ofilm_ii", "limits": [{"name": "awb.r_over_gr", "low": null, "high": 1, "unit": "ratio", "severity": "fail"}]})",
			{ "--limits", "bad.json" },
			"bad.json: limits[0] (awb.r_over_gr): \"low\" must be a number, found null" },
		BadLimits{
			"wrong_unit",
			R"({"module": "quarv_imx486_ofilm_ii", "limits": [{"name": "lsc.gr.falloff", "low": 1, "high": 3, "unit": "gain", "severity": "fail"}]})",
			{ "--limits", "bad.json" },
			"bad.json: limits[0] (lsc.gr.falloff): unit \"gain\" is not the quantity's, \"ratio\"" },
		BadLimits{
			"another_module",
			R"({"module": "quarv_imx376_ofilm_front_ii", "limits": []})",
			{ "--limits", "bad.json" },
			"bad.json: limits for module quarv_imx376_ofilm_front_ii, not quarv_imx486_ofilm_ii" },
		BadLimits{
			"duplicate_name",
			R"({"module": "quarv_imx486_ofilm_ii", "limits": [{"name": "aec.master_gain", "low": 1, "high": 2, "unit": "code", "severity": "fail"}, {"name": "aec.master_gain", "low": 1, "high": 3, "unit": "code", "severity": "fail"}]})",
			{ "--limits", "bad.json" },
			"bad.json: limits[1] (aec.master_gain): a second limit on the same quantity" },
		BadLimits{
			"bad_severity",
			R"({"module": "quarv_imx486_ofilm_ii", "limits": [{"name": "awb.r_over_gr", "low": 0.5, "high": 0.7, "unit": "ratio", "severity": "stop"}]})",
			{ "--limits", "bad.json" },
			"bad.json: limits[0] (awb.r_over_gr): severity \"stop\" is neither \"fail\" nor \"warn\"" },
		BadLimits{
			"unknown_key",
			R"({"module": "quarv_imx486_ofilm_ii", "limits": [{"name": "awb.r_over_gr", "low": 0.5, "high": 0.7, "units": "ratio", "severity": "fail"}]})",
			{ "--limits", "bad.json" },
			"bad.json: limits[0] (awb.r_over_gr): unknown key \"units\" (keys: name, low, high, unit, severity)" },
		BadLimits{ "entry_not_an_object",
			   R"({"module": "quarv_imx486_ofilm_ii", "limits": [0.5]})",
			   { "--limits", "bad.json" },
			   "bad.json: limits[0]: expected an object, found 0.5" },
		BadLimits{
			"not_json",
			R"({"module": "quarv_imx486_ofilm_ii", "limits": [)",
			{ "--limits", "bad.json" },
			"bad.json: malformed JSON: [json.exception.parse_error.101] parse error at line 1, "
			"column 48: syntax error while parsing value - unexpected end of input; expected '[', "
			"'{', or a literal" },
		BadLimits{
			"summary_onto_the_limits",
			R"({"module": "quarv_imx486_ofilm_ii", "limits": []})",
			{ "--limits", "bad.json", "--summary", "./bad.json" },
			"--summary ./bad.json: is the limits file bad.json; writing it would destroy it" },
		BadLimits{ "missing_file",
			   "",
			   { "--limits", "none.json" },
			   "cannot read none.json: No such file or directory" },
		BadLimits{ "min_yield_above_100",
			   R"({"module": "quarv_imx486_ofilm_ii", "limits": []})",
			   { "--limits", "bad.json", "--min-yield", "100.5" },
			   "--min-yield: expected a percentage from 0 to 100, found 100.5" },
		BadLimits{ "min_yield_negative",
			   R"({"module": "quarv_imx486_ofilm_ii", "limits": []})",
			   { "--limits", "bad.json", "--min-yield", "-1" },
			   "--min-yield: expected a percentage from 0 to 100, found -1" },
		BadLimits{ "min_yield_without_limits",
			   "",
			   { "--min-yield", "90" },
			   "--min-yield: needs --limits FILE" },
		BadLimits{ "summary_without_limits",
			   "",
			   { "--summary", "s.json" },
			   "--summary: needs --limits FILE" },
		BadLimits{ "tests_csv_without_limits",
			   "",
			   { "--tests-csv", "t.csv" },
			   "--tests-csv: needs --limits FILE" },
		BadLimits{ "baseline_without_limits",
			   "",
			   { "--baseline", "lot" },
			   "--baseline: needs --limits FILE" },
		BadLimits{ "baseline_missing",
			   R"({"module": "quarv_imx486_ofilm_ii", "limits": []})",
			   { "--limits", "bad.json", "--baseline", "golden" },
			   "--baseline golden: no such file or folder" },
		BadLimits{ "baseline_without_a_dump",
			   R"({"module": "quarv_imx486_ofilm_ii", "limits": []})",
			   { "--limits", "bad.json", "--baseline", "bad.json" },
			   "--baseline bad.json: no valid dump of quarv_imx486_ofilm_ii" }),
	[](const auto &info) { return std::string(info.param.what); });

TEST(Limits, BadArgumentsAreRefusedAndNoInputIsOverwritten)
{
	ScratchFolder scratch;
	ASSERT_EQ(run_camhost({ "image", kRearMain, "--lot", "3", "--faults", "0", "-o", "lot" },
			      scratch.path())
			  .status,
		  0);
	const std::string dump = "lot/" + numbered(kRearMain, 1);
	// Kept to prove that the case with -o on an input leaves the dump as it was.
	const std::vector<uint8_t> before = read_file(scratch.file(dump));
	struct refused {
		std::vector<std::string> args;
		std::string message;
	};
	for (const refused &c : {
		     refused{ { "-o", "l.json", "--k", "0" },
			      "--k: expected a positive finite number, found 0" },
		     refused{ { "-o", "l.json", "--k", "inf" },
			      "--k: expected a positive finite number, found inf" },
		     refused{ { "-o", "l.json", "--jobs", "0" },
			      "--jobs: expected a number of jobs from 1 to 1024, found 0" },
		     refused{ { "-o", dump },
			      "-o " + dump + ": is the input " + dump +
				      "; writing it would destroy the dump" },
	     }) {
		std::vector<std::string> args = { "limits", kRearMain, "lot" };
		args.insert(args.end(), c.args.begin(), c.args.end());
		const CamhostResult r = run_camhost(args, scratch.path());
		EXPECT_EQ(r.status, 2) << c.message;
		// Compares the whole error stream, so a second message or a usage text would fail the test
		// too.
		EXPECT_EQ(r.err, "camhost: " + c.message + "\n");
		EXPECT_FALSE(fs::exists(scratch.file("l.json")));
	}
	EXPECT_EQ(read_file(scratch.file(dump)), before);
	const CamhostResult empty =
		run_camhost({ "limits", kRearMain, "lot/none", "-o", "l.json" }, scratch.path());
	// The path does not exist, yet it counts as one file in which no dump was found.
	EXPECT_EQ(empty.status, 2);
	EXPECT_EQ(empty.err,
		  std::string("camhost: no dump found: none of the 1 files is a rear main "
			      "image of ") +
			  kRearMain + "\n");
}

TEST(Limits, SchemaAcceptsProposedAndWrittenLimitsAndRejectsABadOne)
{
	ScratchFolder scratch;
	// The schema is printed to standard output and saved, so the validator sees exactly what a
	// user would.
	const CamhostResult schema = run_camhost({ "schema", "limits" }, scratch.path());
	ASSERT_EQ(schema.status, 0) << schema.err;
	write_file(scratch.file("schema.json"), schema.out);
	ASSERT_EQ(run_camhost({ "image", kFront, "--lot", "30", "--faults", "0", "-o", "lot" },
			      scratch.path())
			  .status,
		  0);
	ASSERT_EQ(run_camhost({ "limits", kFront, "lot", "-o", "proposed.json" }, scratch.path())
			  .status,
		  0);
	// This file names the rear module while the proposed one is for the front, so the schema has
	// to accept both.
	write_file(scratch.file("written.json"), kGood);
	write_file(
		scratch.file("bad.json"),
		limits_text(
			R"({"name": "awb.r_over_gr", "low": "0.5", "high": 0.7, "unit": "ratio", "severity": "fail"})"));
	// Checks the schema itself first, then prints one line per file. A file that breaks the schema
	// does not change the exit status, so the result is in the printed lines.
	const char *validate =
		"import json, sys, jsonschema\n"
		"schema = json.load(open('schema.json'))\n"
		"jsonschema.Draft202012Validator.check_schema(schema)\n"
		"for name in sys.argv[1:]:\n"
		"    errors = list(jsonschema.Draft202012Validator(schema).iter_errors(json.load(open(name))))\n"
		"    print(name, 'valid' if not errors else 'invalid: ' + errors[0].message)\n";
	// Needs a Python with the jsonschema package. It runs in the scratch folder because the script
	// opens its files by relative names.
	const CamhostResult r = run_program({ CAMCAL_PYTHON3, "-c", validate, "proposed.json",
					      "written.json", "bad.json" },
					    scratch.path());
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(
		r.out,
		"proposed.json valid\nwritten.json valid\nbad.json invalid: '0.5' is not of type 'number'\n");
	/* And camhost refuses the bad one too. */
	const CamhostResult lot =
		run_camhost({ "lot", kRearMain, "lot", "--limits", "bad.json" }, scratch.path());
	// The dumps in the folder are front ones and the run is for the rear module, but the message
	// is about the limits file, which is read first.
	EXPECT_EQ(lot.status, 2);
	EXPECT_EQ(
		lot.err,
		"camhost: bad.json: limits[0] (awb.r_over_gr): \"low\" must be a number, found \"0.5\"\n");
}

// Runs the same lot with and without limits and checks that limits only add to the text and the
// records.
TEST(Release, WithoutLimitsTheOutputsStayAsTheyWere)
{
	ScratchFolder scratch;
	ASSERT_EQ(run_camhost({ "image", kRearMain, "--lot", "5", "--faults", "0", "-o", "lot" },
			      scratch.path())
			  .status,
		  0);
	// A limits file without entries: there is nothing to fail, but the verdict and the bins are
	// still produced.
	write_file(scratch.file("limits.json"), limits_text(""));
	const CamhostResult plain =
		run_camhost({ "lot", kRearMain, "lot", "--jsonl", "a.jsonl", "--csv", "a.csv" },
			    scratch.path());
	const CamhostResult released =
		run_camhost({ "lot", kRearMain, "lot", "--limits", "limits.json", "--jsonl",
			      "b.jsonl", "--csv", "b.csv" },
			    scratch.path());
	EXPECT_EQ(plain.status, 0);
	EXPECT_EQ(released.status, 0);
	EXPECT_EQ(plain.out.rfind("camhost lot ", 0), 0u) << plain.out;
	/* The released text is the verdict, the plain text, then the release tables. */
	EXPECT_EQ(released.out.substr(0, released.out.find('\n') + 1),
		  std::string("PASS ") + kRearMain + ": yield 100.0% (5/5)\n");
	// The plain report must follow the verdict line byte for byte; what comes after it is not
	// compared.
	EXPECT_EQ(released.out.substr(released.out.find('\n') + 1, plain.out.size()), plain.out);
	const std::vector<std::string> a = lines_of(text_of(read_file(scratch.file("a.jsonl"))));
	const std::vector<std::string> b = lines_of(text_of(read_file(scratch.file("b.jsonl"))));
	ASSERT_EQ(a.size(), b.size());
	for (size_t i = 0; i < a.size(); i++) {
		json with = json::parse(b[i]);
		EXPECT_FALSE(json::parse(a[i]).contains("bin"));
		EXPECT_EQ(with["bin"], 1);
		// With the four added keys removed the record must equal the plain one. The comparison is
		// on parsed JSON, so the order of keys in the line does not matter.
		for (const char *key : { "bin", "bin_name", "failed_tests", "warned_tests" })
			with.erase(key);
		EXPECT_EQ(with, json::parse(a[i]));
	}
}

} // namespace
} // namespace camtest
