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
#include <cstdint>
#include <limits>
#include <set>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/limits.h"
#include "bench/lot.h"
#include "bench/lot_stats.h"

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
	std::span<const otp_block_layout> blocks_;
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

struct lot_release {
	std::vector<dump_bin> bins; /* per file */
	std::array<size_t, kHardBins> bin_counts{};
	size_t files = 0, passed = 0;
	double min_yield = 100;
	bool passes = false;
	std::vector<test_summary> tests;
	std::vector<drift_violation> drift;
};

/* Dump indices in build-date order (the identity's date), then by path. */
std::vector<size_t> build_order(const std::vector<dump_summary> &dumps);

/* bins: per file, from bin_tracker. */
lot_release release_lot(const std::vector<dump_summary> &dumps, std::vector<dump_bin> bins,
			const std::vector<test_limit> &limits, double min_yield);

/* d2 for moving ranges of two: the within standard deviation is MR-bar / 1.128. */
inline constexpr double kMovingRangeD2 = 1.128;
test_summary summarise_test(const test_limit &limit, const std::vector<double> &in_order);

/* The failure bins that hold files, largest first (a Pareto), ties in bin order. */
std::vector<hard_bin> failure_classes(const lot_release &release);
size_t bin_count(const lot_release &release, hard_bin bin);

/* "PASS m: yield 100.0% (200/200)", "FAIL m: yield 97.5% (195/200); 3 limit failure, 2 invalid block" */
std::string verdict_line(const module_desc &module, const lot_release &release);
/* The yield in percent, to a tenth and cut, never rounded up to a pass: "97.5%". */
std::string yield_text(size_t passed, size_t files);
/* The bin table, the test-summary table and the drift, for the text summary. */
std::string release_text(const lot_release &release, const std::vector<dump_summary> &dumps);
/* What --summary FILE holds. */
nlohmann::ordered_json release_summary(const lot_release &release,
				       const std::vector<dump_summary> &dumps);
/* A JSONL record's text with "bin", "bin_name", "failed_tests" and "warned_tests" first. */
std::string with_bin_fields(const std::string &record, const dump_bin &bin);

} // namespace camhost
