// SPDX-License-Identifier: Apache-2.0
#include "camhost/lot/release.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>

#include "camhost/io/json_text.h"
#include "camhost/io/printable.h"
#include "camhost/io/text_format.h"

namespace camhost {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// NaN stands for "no such figure" throughout. It becomes null in the JSON and an empty cell in the
// CSV, and because it fails each comparison, a test such as sigma > 0 rejects an undefined sigma
// together with a zero one.
constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

/* The share of the lot, from the start in build order, that sets the centre line and sigma. */
constexpr size_t kBaselineDivisor = 3;

/* d2 for moving ranges of two: the within standard deviation is MR-bar / 1.128. */
constexpr double kMovingRangeD2 = 1.128;

/* The test table's figures after the limit and the counts, in column order; width in the text. */
struct figure_column {
	const char *name;
	// A pointer to member, so that this one table drives the text header, the text rows, the JSON
	// and the CSV. A figure added here appears in all of them, in the same order.
	double test_summary::*figure;
	int width;
};
constexpr figure_column kFigures[] = {
	{ "min", &test_summary::min, 10 },	 { "mean", &test_summary::mean, 10 },
	{ "median", &test_summary::median, 10 }, { "max", &test_summary::max, 10 },
	{ "stdev", &test_summary::stdev, 10 },	 { "p1", &test_summary::p1, 10 },
	{ "p5", &test_summary::p5, 10 },	 { "p95", &test_summary::p95, 10 },
	{ "p99", &test_summary::p99, 10 },	 { "cp", &test_summary::cp, 8 },
	{ "cpk", &test_summary::cpk, 8 },	 { "ppk", &test_summary::ppk, 8 },
};

/* The sample standard deviation (n - 1); undefined below two values. */
double sample_stdev(const std::vector<double> &v, double mean)
{
	// A single value would divide by n - 1 = 0 below.
	if (v.size() < 2)
		return kUndefined;
	double sum = 0;
	for (double x : v)
		sum += (x - mean) * (x - mean);
	return std::sqrt(sum / double(v.size() - 1));
}

/* MR-bar / d2: the spread from one dump to the next, in build order; at least two values. */
double within_sigma(const std::vector<double> &in_order)
{
	double ranges = 0;
	for (size_t k = 1; k < in_order.size(); k++)
		ranges += std::fabs(in_order[k] - in_order[k - 1]);
	// With fewer than two values the divisor is zero or wraps round, so callers check the size
	// first. For 10, 12, 11 the ranges are 2 and 1, their mean is 1.5 and the result is 1.5 /
	// 1.128 = 1.33.
	return ranges / double(in_order.size() - 1) / kMovingRangeD2;
}

/* Capability needs a spread: with none it is undefined, not infinite. */
double capability(double width, double sigma)
{
	return sigma > 0 ? width / sigma : kUndefined;
}

// A rule is broken when at least `needed` of `window` consecutive points lie beyond the line on
// the same side. The comparison is strict, so with `beyond` 0 a point exactly on the centre counts
// for neither side.
struct rule {
	const char *name;
	size_t window, needed;
	double beyond; /* sigmas from the centre; 0: on one side at all */
};

/* The Western Electric rules, in the order they are reported. */
constexpr rule kRules[] = {
	{ "one beyond 3 sigma", 1, 1, 3 },
	{ "two of three beyond 2 sigma", 3, 2, 2 },
	{ "four of five beyond 1 sigma", 5, 4, 1 },
	{ "eight on one side", 8, 8, 0 },
};

/*
 * The runs of points (in build order) that break r: each window that
 * breaks it contributes its points beyond the line on the side it breaks,
 * and windows that overlap or touch make one run, from its first such
 * point to its last.
 */
void add_rule_runs(const rule &r, const std::vector<double> &z, const std::string &name,
		   const std::vector<size_t> &dump_at, std::vector<drift_violation> &out)
{
	bool open = false;
	size_t from = 0, to = 0, last_end = 0;
	/* The points beyond the line on each side in the window, kept as it slides. */
	size_t above = 0, below = 0;
	// The window ends at `end` and moves one point at a time. The counts are updated before the
	// size check, so the points of the first, still incomplete windows are already in them when
	// the first full window is judged.
	for (size_t end = 0; end < z.size(); end++) {
		above += z[end] > r.beyond ? 1 : 0;
		below += z[end] < -r.beyond ? 1 : 0;
		if (end + 1 < r.window)
			continue;
		const size_t start = end + 1 - r.window;
		// Drop the point that has just left the window. The first full window starts at 0 and has
		// nothing to drop.
		if (start > 0) {
			above -= z[start - 1] > r.beyond ? 1 : 0;
			below -= z[start - 1] < -r.beyond ? 1 : 0;
		}
		if (above < r.needed && below < r.needed)
			continue;
		// Both sides cannot qualify at once, because every rule needs more than half of its
		// window. A rule that needed half or less would be reported as above whenever both sides
		// did.
		const double side = above >= r.needed ? 1.0 : -1.0;
		// Seeded the wrong way round so that the first matching point replaces both. There is at
		// least one, since the count reached `needed`, so first <= last afterwards.
		size_t first = end, last = start;
		for (size_t k = start; k <= end; k++)
			if (side * z[k] > r.beyond) {
				first = std::min(first, k);
				last = std::max(last, k);
			}
		// The side is not compared, only the position. With a window of one, breaches at points 4
		// and 5 make one run (5 <= 4 + 1), while breaches at 4 and 6 make two.
		if (open && start <= last_end + 1) {
			from = std::min(from, first);
			to = std::max(to, last);
		} else {
			if (open)
				out.push_back({ name, r.name, dump_at[from], dump_at[to] });
			open = true;
			from = first;
			to = last;
		}
		last_end = end;
	}
	// A run is written only when a later, separate one starts, so the last one is still open here.
	if (open)
		out.push_back({ name, r.name, dump_at[from], dump_at[to] });
}

// The figures are filled in as far as the data allows. An early return or a failed guard leaves
// the rest NaN and the shift unflagged, but the sorted reference is set in any case. With medians
// 10.5 against 10 and limits 8 to 12, the shift is 0.5 and its share 0.5 / 4 = 0.125, which is
// flagged if p is below 0.01.
baseline_shift compare_with(const test_limit &limit, const std::vector<double> &lot,
			    const std::vector<double> &reference)
{
	baseline_shift b;
	b.name = limit.name;
	b.reference = reference;
	std::sort(b.reference.begin(), b.reference.end());
	if (lot.empty() || reference.empty())
		return b;
	const quantity_stats here = describe_values(lot), there = describe_values(reference);
	b.shift = here.median - there.median;
	const double width = limit.high - limit.low;
	// Without a positive width the share stays NaN. shift_matters then compares false, so such a
	// limit is not flagged whatever its p.
	if (width > 0)
		b.shift_of_width = b.shift / width;
	const double reference_sigma = kMadToSigma * there.mad;
	// A reference whose MAD is 0 has no spread to compare with, so the ratio stays undefined
	// instead of becoming infinite.
	if (reference_sigma > 0)
		b.spread_ratio = kMadToSigma * here.mad / reference_sigma;
	b.p = rank_sum_p(lot, reference);
	b.flagged = shift_matters(b.p, b.shift_of_width);
	return b;
}

json number_or_null(double v)
{
	// A real null rather than a NaN number matters to csv_cell, which tests is_null() to leave the
	// cell empty. A NaN stored as a number would be dumped there as the word "null".
	return std::isnan(v) ? json(nullptr) : json(v);
}

/* Dump indices in build-date order (the identity's date), then by path. */
std::vector<size_t> build_order(const std::vector<dump_summary> &dumps)
{
	std::vector<size_t> order(dumps.size());
	std::iota(order.begin(), order.end(), size_t(0));
	// The path breaks ties between dumps of the same date, so the order, and with it the moving
	// ranges and drift runs, does not depend on the order of the input unless both date and path
	// are equal.
	std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
		return dumps[x].build_date != dumps[y].build_date
			       ? dumps[x].build_date < dumps[y].build_date
			       : dumps[x].path < dumps[y].path;
	});
	return order;
}

/* One limit's summary over its values in build order. */
test_summary summarise_test(const test_limit &limit, const std::vector<double> &in_order)
{
	test_summary t;
	t.limit = limit;
	t.count = in_order.size();
	for (double v : in_order)
		t.fails += outside(limit, v) ? 1 : 0;
	// The figures keep their NaN defaults, and only the limit and the zero counts are reported.
	if (in_order.empty())
		return t;
	// A copy is sorted because within_sigma below still needs the build order.
	std::vector<double> sorted = in_order;
	std::sort(sorted.begin(), sorted.end());
	t.min = sorted.front();
	t.max = sorted.back();
	t.median = percentile(sorted, 0.5);
	t.p1 = percentile(sorted, 0.01);
	t.p5 = percentile(sorted, 0.05);
	t.p95 = percentile(sorted, 0.95);
	t.p99 = percentile(sorted, 0.99);
	t.mean = std::accumulate(in_order.begin(), in_order.end(), 0.0) / double(t.count);
	t.stdev = sample_stdev(in_order, t.mean);
	// One value has a mean and percentiles but no moving range, so the capabilities stay
	// undefined.
	if (in_order.size() < 2)
		return t;
	const double within = within_sigma(in_order);
	// The distance from the mean to the closer limit, negative when the mean itself is outside,
	// which makes cpk and ppk negative too. With limits 0 and 12, mean 7 and a within sigma of 1,
	// nearest is 5, cp is 12 / 6 = 2 and cpk is 5 / 3 = 1.67. With a standard deviation of 1.25,
	// ppk is 5 / 3.75 = 1.33.
	const double nearest = std::min(limit.high - t.mean, t.mean - limit.low);
	t.cp = capability(limit.high - limit.low, 6 * within);
	t.cpk = capability(nearest, 3 * within);
	t.ppk = capability(nearest, 3 * t.stdev);
	return t;
}

/* The yield in percent, to a tenth and cut, never rounded up to a pass: "97.5%". */
std::string yield_text(size_t passed, size_t files)
{
	if (files == 0)
		return "0.0%";
	// Integer division does the cutting: 1999 of 2000 gives 999 and prints as "99.9%", where
	// rounding would show 100.0%.
	const uint64_t permille = uint64_t(passed) * 1000 / uint64_t(files);
	return format("%llu.%llu%%", static_cast<unsigned long long>(permille / 10),
		      static_cast<unsigned long long>(permille % 10));
}

/* One limit's row of the test table: --summary's "tests" and --tests-csv, in these columns. */
ordered_json test_row(const test_summary &s)
{
	// The insertion order kept by ordered_json is also the column order of the CSV, whose header
	// is read from these keys.
	ordered_json row = { { "name", s.limit.name }, { "unit", s.limit.unit },
			     { "low", s.limit.low },   { "high", s.limit.high },
			     { "count", s.count },     { "fails", s.fails } };
	for (const figure_column &c : kFigures)
		row[c.name] = number_or_null(s.*c.figure);
	return row;
}

std::string csv_cell(const ordered_json &v)
{
	if (v.is_null())
		return "";
	// Numbers use the JSON text, so a figure reads the same in the CSV as in the summary.
	return v.is_string() ? csv_text_field(v.get<std::string>()) : v.dump();
}

std::string baseline_text(const lot_release &r)
{
	// Empty without a baseline, so release_text can append the result unconditionally.
	if (!r.baseline_path)
		return "";
	const std::string against = printable_text(*r.baseline_path);
	std::string t = "baseline (against " + against +
			": median shift, as a share of the limit width, robust sigma ratio, "
			"Mann-Whitney p; * flagged: p < 0.01 and at least 0.1 of the width)\n";
	t += format("    %-24s %12s %12s %10s %12s\n", "name", "shift", "of width", "spread", "p");
	std::string shifted;
	for (const baseline_shift &b : r.baseline) {
		t += format("  %s %-24s %12s %12s %10s %12s\n", b.flagged ? "*" : " ",
			    b.name.c_str(), number_text(b.shift).c_str(),
			    number_text(b.shift_of_width).c_str(),
			    number_text(b.spread_ratio).c_str(), number_text(b.p).c_str());
		if (b.flagged)
			shifted += (shifted.empty() ? "" : ", ") + b.name;
	}
	return t +
	       (shifted.empty() ? "baseline: no shift against " + against
				: "baseline: shifted against " + against + ": " + shifted) +
	       "\n";
}

} // namespace

double rank_sum_p(const std::vector<double> &a, const std::vector<double> &b)
{
	if (a.empty() || b.empty())
		return kUndefined;
	struct ranked {
		double value;
		bool from_a;
	};
	std::vector<ranked> all;
	for (double v : a)
		all.push_back({ v, true });
	for (double v : b)
		all.push_back({ v, false });
	std::sort(all.begin(), all.end(),
		  [](const ranked &x, const ranked &y) { return x.value < y.value; });
	/* Ranks from 1; a run of equal values shares its midrank, and each run of t adds t^3 - t. */
	double rank_sum = 0, ties = 0;
	// Each pass handles one run of equal values, at indices first to end - 1. In 3, 5, 5, 8 the
	// fives have first = 1 and end = 3, so both get rank (2 + 3) / 2 = 2.5 and the run adds 8 - 2
	// = 6 to ties.
	for (size_t first = 0; first < all.size();) {
		size_t end = first;
		while (end < all.size() && all[end].value == all[first].value)
			end++;
		const double midrank = (double(first + 1) + double(end)) / 2;
		for (size_t k = first; k < end; k++)
			rank_sum += all[k].from_a ? midrank : 0;
		const double t = double(end - first);
		ties += t * t * t - t;
		first = end;
	}
	const double n1 = double(a.size()), n2 = double(b.size()), n = n1 + n2;
	// U is a's rank sum less the smallest it could be, and n1 * n2 / 2 is its mean when the two
	// sides do not differ. For a = {1, 2} and b = {3, 4} the rank sum is 3, U is 0, the mean 2 and
	// the variance 4 / 12 * 5 = 1.67, so z is 1.5 / 1.29 = 1.16 and p about 0.25.
	const double u = rank_sum - n1 * (n1 + 1) / 2;
	const double variance = n1 * n2 / 12 * ((n + 1) - ties / (n * (n - 1)));
	// When all values are equal, ties is n^3 - n and cancels n + 1 exactly, leaving a variance of
	// 0 that must not be divided by.
	if (!(variance > 0))
		return 1;
	// The continuity correction of 0.5 is held at zero, so a U within half a step of its mean
	// gives p = 1.
	const double z = std::max(0.0, std::fabs(u - n1 * n2 / 2) - 0.5) / std::sqrt(variance);
	return std::min(1.0, std::erfc(z / std::sqrt(2.0)));
}

// The tracker keeps a reference to the limits and a view of the layout's blocks, not copies, so
// both must outlive it.
bin_tracker::bin_tracker(const module_desc &module, const std::vector<test_limit> &limits)
	: blocks_(module.layout->blocks), limits_(limits)
{}

// Call this once per file, in path order: each call records the file's hashes, and a second call
// for the same dump would report it as a copy of itself.
dump_bin bin_tracker::next(const dump_summary &d)
{
	dump_bin b;
	// Only the first failure sets the bin, and later ones just add their names. The checks below
	// must therefore stay in hard_bin order, or a file would land in the wrong bin.
	auto fail = [&](hard_bin bin, const std::string &test) {
		if (b.bin == hard_bin::pass)
			b.bin = bin;
		b.failed_tests.push_back(test);
	};
	// Nothing else is checked, and the hash is not recorded, so two identical files that are not
	// dumps are not reported as copies.
	if (!d.is_dump) {
		fail(hard_bin::not_a_dump, "file");
		return b;
	}
	for (size_t k = 0; k < d.block_status.size(); k++)
		if (d.block_status[k] != block_status::valid)
			fail(hard_bin::invalid_block, std::string("block.") + blocks_[k].name);
	/* As analyse_lot groups them: calibration data counts only when all of it is valid. */
	const bool same_content = !contents_.insert(d.hash).second;
	// The short circuit keeps the hash of invalid calibration data out of the set, so it cannot
	// make a later file a copy.
	const bool same_calibration = d.calibration_valid &&
				      !calibrations_.insert(d.calibration_hash).second;
	// One "copy" entry, even if both the content and the calibration data match.
	if (same_content || same_calibration)
		fail(hard_bin::copy, "copy");
	for (const cross_finding &f : d.cross)
		fail(hard_bin::library_mismatch, "library." + f.field);
	for (const test_limit &l : limits_) {
		if (!outside(l, d.values[l.quantity]))
			continue;
		// A limit that only warns leaves the bin as it is, so the file can still pass.
		if (l.fails)
			fail(hard_bin::limit_failure, l.name);
		else
			b.warned_tests.push_back(l.name);
	}
	return b;
}

const char *bin_name(hard_bin bin)
{
	/* In hard_bin's order (release.h), from 1. */
	constexpr const char *kNames[kHardBins] = { "pass", "not a dump",	"invalid block",
						    "copy", "library mismatch", "limit failure" };
	return kNames[static_cast<size_t>(bin) - 1];
}

// bins must hold one entry per dump, in the same order as dumps, because release_text looks both
// up with the same index.
lot_release release_lot(const std::vector<dump_summary> &dumps, std::vector<dump_bin> bins,
			const std::vector<test_limit> &limits, double min_yield,
			const reference_lot *baseline)
{
	lot_release r;
	r.files = dumps.size();
	r.min_yield = min_yield;
	r.bins = std::move(bins);
	for (const dump_bin &b : r.bins)
		r.bin_counts[static_cast<size_t>(b.bin) - 1]++;
	r.passed = r.bin_counts[0];
	/* In whole numbers: 195 of 200 against 97.5 % is exact. */
	r.passes = 100.0 * double(r.passed) >= min_yield * double(r.files);

	const std::vector<size_t> order = build_order(dumps);
	if (baseline)
		r.baseline_path = baseline->path;
	// Maps a position on the charts to an index in dumps. The columns, z and the drift rules work
	// with positions, and add_rule_runs translates the ends of each run back through it.
	std::vector<size_t> &dump_at = r.charted;
	for (size_t i : order)
		if (dumps[i].is_dump && dumps[i].valid)
			dump_at.push_back(i);
	/*
	 * Every limit's values in one pass over the dumps, column k for limit k:
	 * a pass per limit would fetch each dump's values from memory again.
	 */
	std::vector<std::vector<double>> columns(limits.size(),
						 std::vector<double>(dump_at.size()));
	for (size_t at = 0; at < dump_at.size(); at++) {
		const std::vector<double> &v = dumps[dump_at[at]].values;
		for (size_t k = 0; k < limits.size(); k++)
			columns[k][at] = v[limits[k].quantity];
	}
	for (size_t k = 0; k < limits.size(); k++) {
		const test_limit &l = limits[k];
		const std::vector<double> values = std::move(columns[k]);
		r.tests.push_back(summarise_test(l, values));

		double centre = kUndefined, sigma = kUndefined;
		if (baseline) {
			const std::vector<double> reference =
				quantity_values(baseline->dumps, l.quantity, true);
			std::vector<double> lot;
			// NaN has no place in an ordering and does not equal itself, so rank_sum_p could
			// neither sort it nor step past it as a run of equal values. The charted column keeps
			// its NaNs so that positions still match dump_at.
			std::copy_if(values.begin(), values.end(), std::back_inserter(lot),
				     [](double v) { return !std::isnan(v); });
			r.baseline.push_back(compare_with(l, lot, reference));
			/* The reference is the process as it should be: its median and robust sigma. */
			if (!reference.empty()) {
				const quantity_stats s = describe_values(reference);
				centre = s.median;
				sigma = kMadToSigma * s.mad;
			}
		} else {
			// Five charted dumps give 5 / 3 = 1 and no drift check; six give 2, enough for one
			// moving range.
			const size_t base = values.size() / kBaselineDivisor;
			if (base < 2)
				continue;
			/*
			 * As an individuals chart: sigma from the moving range, the centre
			 * the median, so that one wild dump in the baseline moves neither much.
			 */
			std::vector<double> first(values.begin(), values.begin() + ptrdiff_t(base));
			// This must come before the sort: sorted values lie closer to their neighbours, which
			// would shrink the moving ranges and sigma.
			sigma = within_sigma(first);
			std::sort(first.begin(), first.end());
			centre = percentile(first, 0.5);
		}
		// Covers a sigma of 0 and the NaN left by an empty reference. The test summary is already
		// stored, so only the drift rules are skipped.
		if (!(sigma > 0))
			continue;
		// One z per charted dump. A NaN value gives a NaN z, which counts for neither side but
		// keeps its place in the window.
		std::vector<double> z;
		for (double v : values)
			z.push_back((v - centre) / sigma);
		for (const rule &rl : kRules)
			add_rule_runs(rl, z, l.name, dump_at, r.drift);
	}
	return r;
}

std::vector<hard_bin> failure_classes(const lot_release &r)
{
	std::vector<hard_bin> classes;
	// Starts at 1 to leave out the pass bin. The index is one less than the bin's number, hence b
	// + 1.
	for (size_t b = 1; b < kHardBins; b++)
		if (r.bin_counts[b] > 0)
			classes.push_back(static_cast<hard_bin>(b + 1));
	// The stable sort keeps bin order among equal counts.
	std::stable_sort(classes.begin(), classes.end(),
			 [&](hard_bin x, hard_bin y) { return bin_count(r, x) > bin_count(r, y); });
	return classes;
}

size_t bin_count(const lot_release &r, hard_bin bin)
{
	return r.bin_counts[static_cast<size_t>(bin) - 1];
}

std::string verdict_line(const module_desc &module, const lot_release &r)
{
	std::string t = format("%s %s: yield %s (%zu/%zu)", r.passes ? "PASS" : "FAIL", module.name,
			       yield_text(r.passed, r.files).c_str(), r.passed, r.files);
	const std::vector<hard_bin> classes = failure_classes(r);
	for (size_t k = 0; k < classes.size(); k++)
		t += format("%s%zu %s", k == 0 ? "; " : ", ", bin_count(r, classes[k]),
			    bin_name(classes[k]));
	return t + "\n";
}

std::string release_text(const lot_release &r, const std::vector<dump_summary> &dumps)
{
	std::string t = format("bins (yield %s, %zu of %zu files pass; at least %s%% needed)\n",
			       yield_text(r.passed, r.files).c_str(), r.passed, r.files,
			       number_text(r.min_yield).c_str());
	t += format("  %3s %-18s %6s\n", "bin", "name", "count");
	for (size_t b = 0; b < kHardBins; b++)
		t += format("  %3zu %-18s %6zu\n", b + 1, bin_name(static_cast<hard_bin>(b + 1)),
			    r.bin_counts[b]);
	const size_t failing = r.files - r.passed;
	t += format("failing files: %zu\n", failing);
	for (size_t i = 0; i < dumps.size(); i++) {
		const dump_bin &b = r.bins[i];
		if (b.bin == hard_bin::pass)
			continue;
		t += format("  %zu %-16s ", static_cast<size_t>(b.bin), bin_name(b.bin)) +
		     printable_text(dumps[i].path) + ": " +
		     printable_text(fmt::format("{}", fmt::join(b.failed_tests, ", "))) + "\n";
	}
	t += "tests (dumps with every block valid; cp and cpk from the moving range in build order, "
	     "ppk from the standard deviation)\n";
	t += format("  %-24s %-8s %10s %10s %6s %5s", "name", "unit", "low", "high", "count",
		    "fails");
	for (const figure_column &c : kFigures)
		t += format(" %*s", c.width, c.name);
	t += "\n";
	for (const test_summary &s : r.tests) {
		t += format("  %-24s %-8s %10s %10s %6zu %5zu", s.limit.name.c_str(),
			    s.limit.unit.c_str(), number_text(s.limit.low).c_str(),
			    number_text(s.limit.high).c_str(), s.count, s.fails);
		for (const figure_column &c : kFigures)
			t += format(" %*s", c.width, number_text(s.*c.figure).c_str());
		t += "\n";
	}
	t += baseline_text(r);
	// The wording follows the same choice release_lot made: baseline_path is set exactly when a
	// reference lot was given.
	t += format("drift (Western Electric rules, centre and sigma from %s): %zu\n",
		    r.baseline_path ? "the baseline's median and robust sigma"
				    : "the first third in build order",
		    r.drift.size());
	for (const drift_violation &v : r.drift)
		t += "  " + v.name + ": " + v.rule + ", " + printable_text(dumps[v.from].path) +
		     " to " + printable_text(dumps[v.to].path) + "\n";
	return t;
}

std::string release_tests_csv(const lot_release &r)
{
	std::string csv;
	for (const test_summary &s : r.tests) {
		const ordered_json row = test_row(s);
		// The header comes from the first row's keys, so with no limits the result is empty,
		// without even a header.
		if (csv.empty()) {
			for (auto it = row.begin(); it != row.end(); ++it)
				csv += (it == row.begin() ? "" : ",") + it.key();
			csv += "\n";
		}
		for (auto it = row.begin(); it != row.end(); ++it)
			csv += (it == row.begin() ? "" : ",") + csv_cell(*it);
		csv += "\n";
	}
	return csv;
}

ordered_json release_summary(const lot_release &r, const std::vector<dump_summary> &dumps)
{
	ordered_json bins = ordered_json::object();
	for (size_t b = 0; b < kHardBins; b++)
		bins[bin_name(static_cast<hard_bin>(b + 1))] = r.bin_counts[b];
	ordered_json tests = ordered_json::array();
	for (const test_summary &s : r.tests)
		tests.push_back(test_row(s));
	ordered_json drift = ordered_json::array();
	for (const drift_violation &v : r.drift)
		drift.push_back({ { "name", v.name },
				  { "rule", v.rule },
				  { "from", dumps[v.from].path },
				  { "to", dumps[v.to].path } });
	ordered_json baseline = ordered_json::array();
	for (const baseline_shift &b : r.baseline)
		baseline.push_back({ { "name", b.name },
				     { "shift", number_or_null(b.shift) },
				     { "shift_of_width", number_or_null(b.shift_of_width) },
				     { "spread_ratio", number_or_null(b.spread_ratio) },
				     { "p", number_or_null(b.p) },
				     { "flagged", b.flagged } });
	// Both yields are fractions here, although min_yield is held in percent: 97.5 is written as
	// 0.975. The "dumps" member counts every file, including those that are not dumps.
	return { { "verdict", r.passes ? "PASS" : "FAIL" },
		 { "dumps", r.files },
		 { "passed", r.passed },
		 { "yield", r.files ? double(r.passed) / double(r.files) : 0.0 },
		 { "min_yield", r.min_yield / 100 },
		 { "bins", bins },
		 { "tests", tests },
		 { "drift", drift },
		 { "baseline", baseline } };
}

// Splices text instead of parsing the record again. The writer's object is deliberately left open
// and the record's own closing brace ends it: {"path":"x"} becomes
// {"bin":1,...,"warned_tests":[],"path":"x"}. The record must start with "{" and have at least one
// member, or the comma would be left dangling.
std::string with_bin_fields(const std::string &record, const dump_bin &b)
{
	std::string text;
	text.reserve(record.size() + 128);
	json_writer w(text);
	auto names = [&w](const std::vector<std::string> &tests) {
		w.begin_array();
		for (const std::string &name : tests)
			w.string(name);
		w.end_array();
	};
	w.begin_object();
	w.key("bin");
	w.number(static_cast<int>(b.bin));
	w.key("bin_name");
	w.string(bin_name(b.bin));
	w.key("failed_tests");
	names(b.failed_tests);
	w.key("warned_tests");
	names(b.warned_tests);
	/* The record's own members follow the bin's: "{...bin...," + what followed its "{". */
	text += ',';
	text.append(record, 1);
	return text;
}

} // namespace camhost
