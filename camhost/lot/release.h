/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Releasing a lot against its limits, as module test data is judged: every
 * file gets a hard bin (pass, or the first class of failure it shows) and
 * its failing tests; the lot gets its bin counts and yield, per limit the
 * count, failures, distribution and process capability, and the runs of
 * points that break the Western Electric rules; and a verdict.
 */
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "camhost/lot/limits.h"
#include "camhost/lot/lot.h"
#include "camhost/lot/lot_stats.h"

namespace camhost {

/* Hard bins, numbered as the lot reports them; a file takes the first that applies. */
enum class hard_bin { pass = 1, not_a_dump, invalid_block, copy, library_mismatch, limit_failure };
inline constexpr size_t kHardBins = 6;
const char *bin_name(hard_bin bin);

struct dump_bin {
	hard_bin bin = hard_bin::pass;
	/* In bin order, so that the first is the test that set the bin. */
	std::vector<std::string> failed_tests;
	std::vector<std::string> warned_tests; /* outside a limit of severity "warn" */
};

/*
 * The bins of a lot's files, given in path order: a copy is a file with
 * the content, or the valid calibration data, of an earlier one, so that
 * the first of a group is not a copy (as analyse_lot groups them), and a
 * file's bin is known as soon as the files before it are.
 */
class bin_tracker
{
public:
	bin_tracker(const module_desc &module, const std::vector<test_limit> &limits);
	dump_bin next(const dump_summary &dump);

private:
	std::span<const layout_block> blocks_;
	const std::vector<test_limit> &limits_;
	std::set<uint64_t> contents_, calibrations_;
};

/* One limit over the dumps whose blocks are all valid, failures included. NaN: undefined. */
struct test_summary {
	test_limit limit;
	size_t count = 0, fails = 0;
	static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
	double min = kNone, mean = kNone, median = kNone, max = kNone, stdev = kNone;
	double p1 = kNone, p5 = kNone, p95 = kNone, p99 = kNone;
	double cp = kNone, cpk = kNone, ppk = kNone;
};

struct drift_violation {
	std::string name;
	std::string rule;
	size_t from, to; /* dumps */
};

/*
 * One limit's quantity in the lot against a reference lot (camhost lot
 * --baseline): the median shift (lot - reference), that shift as a share of
 * the limit's width, the lot's robust sigma over the reference's, and the
 * two-sided p of a Mann-Whitney U test. NaN: undefined.
 */
struct baseline_shift {
	std::string name;
	double shift = test_summary::kNone, shift_of_width = test_summary::kNone;
	double spread_ratio = test_summary::kNone, p = test_summary::kNone;
	bool flagged = false;
	std::vector<double> reference; /* the reference's values, sorted, for the page's overlay */
};

/* Flagged: significant, and large enough against the limits to matter. */
inline constexpr double kShiftSignificance = 0.01;
inline constexpr double kShiftOfWidth = 0.1;
inline bool shift_matters(double p, double shift_of_width)
{
	return p < kShiftSignificance && std::fabs(shift_of_width) >= kShiftOfWidth;
}

/*
 * The two-sided p of the Mann-Whitney U test of a against b: the normal
 * approximation with midranks, tie correction and continuity correction
 * (close to the exact p from some 20 values a side). NaN when either is
 * empty; 1 when every value is the same.
 */
double rank_sum_p(const std::vector<double> &a, const std::vector<double> &b);

struct lot_release {
	std::vector<dump_bin> bins; /* per file */
	std::array<size_t, kHardBins> bin_counts{};
	size_t files = 0, passed = 0;
	double min_yield = 100;
	bool passes = false;
	std::vector<test_summary> tests;
	std::vector<size_t> charted; /* the dumps with every block valid, in build order */
	std::vector<drift_violation> drift;
	std::optional<std::string> baseline_path; /* what --baseline named */
	std::vector<baseline_shift> baseline;	  /* per limit, with a baseline */
};

/*
 * bins: per file, from bin_tracker. Against a reference lot each limit's
 * quantity is compared with it, and the drift rules take their centre and
 * sigma from it (median and robust sigma) rather than from the lot's first
 * third in build order (the identity's date, then the path).
 */
struct reference_lot {
	std::string path;
	const std::vector<dump_summary> &dumps;
};
lot_release release_lot(const std::vector<dump_summary> &dumps, std::vector<dump_bin> bins,
			const std::vector<test_limit> &limits, double min_yield,
			const reference_lot *baseline = nullptr);

/* The failure bins that hold files, largest first (a Pareto), ties in bin order. */
std::vector<hard_bin> failure_classes(const lot_release &release);
size_t bin_count(const lot_release &release, hard_bin bin);

/* "PASS m: yield 100.0% (200/200)", "FAIL m: yield 97.5% (195/200); 3 limit failure, 2 invalid block" */
std::string verdict_line(const module_desc &module, const lot_release &release);
/* The bin table, the test-summary table and the drift, for the text summary. */
std::string release_text(const lot_release &release, const std::vector<dump_summary> &dumps);
/* What --tests-csv FILE holds: the test table, one row per limit, the columns of --summary's tests. */
std::string release_tests_csv(const lot_release &release);
/* What --summary FILE holds. */
nlohmann::ordered_json release_summary(const lot_release &release,
				       const std::vector<dump_summary> &dumps);
/* A JSONL record's text with "bin", "bin_name", "failed_tests" and "warned_tests" first. */
std::string with_bin_fields(const std::string &record, const dump_bin &bin);

} // namespace camhost
