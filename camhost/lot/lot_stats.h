/* SPDX-License-Identifier: Apache-2.0 */
/*
 * What a lot looks like as a whole: per quantity count, extremes, median
 * and 1st/99th percentiles; outliers by distance from the median in
 * median absolute deviations; duplicated contents and calibration data; block
 * counts; and the findings, worst first.
 */
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "camhost/lot/lot.h"

namespace camhost {

struct quantity_stats {
	size_t count = 0;
	double min = 0, p1 = 0, median = 0, p99 = 0, max = 0;
	double mad = 0; /* median absolute deviation from the median */
};

/* 1.4826·MAD estimates the standard deviation of a normal distribution: the robust sigma. */
inline constexpr double kMadToSigma = 1.4826;

/* Linear interpolation between closest ranks; sorted must not be empty. */
double percentile(std::span<const double> sorted, double p);
quantity_stats describe_values(std::vector<double> values);
/*
 * Quantity q of every dump that has it (its block valid; or every block),
 * in path order; with dump_of, the index of the dump each value came from.
 */
std::vector<double> quantity_values(const std::vector<dump_summary> &dumps, size_t q,
				    bool every_block_valid = false,
				    std::vector<size_t> *dump_of = nullptr);

struct lot_outlier {
	size_t dump;
	size_t quantity;
	double value;
	double distance; /* |value - median| / MAD; infinite when MAD is 0 */
};

struct duplicate_group {
	std::string key;	   /* the content or calibration hash */
	std::vector<size_t> dumps; /* in path order */
};

struct block_counts {
	size_t valid = 0, empty = 0, bad_checksum = 0, bad_flag = 0;
};

/* Ordered by severity: a library difference is the worst. */
enum class finding_kind {
	library,
	not_a_dump,
	invalid,
	warning,
	duplicate,
	duplicate_calibration,
	outlier
};
inline constexpr size_t kFindingKinds = static_cast<size_t>(finding_kind::outlier) + 1;
const char *finding_kind_name(finding_kind kind);

struct lot_finding {
	finding_kind kind;
	size_t dump;
	std::string text;
};

/*
 * The findings a lot lists: a bad lot has a few hundred, beyond a thousand
 * no one reads them, and a million damaged dumps would hold a million
 * texts. The rest are counted by kind.
 */
inline constexpr size_t kMaxFindings = 1000;

struct lot_analysis {
	std::vector<lot_quantity> quantities;
	std::vector<quantity_stats> stats;
	std::vector<lot_outlier> outliers; /* by quantity, then path */
	/*
	 * Copies: the same bytes, or the same calibration data under another
	 * identity; the module id is the maker's and a lot shares its date, so
	 * an identity alone says nothing.
	 */
	std::vector<duplicate_group> same_content, same_calibration;
	std::vector<block_counts> blocks; /* per block of the family's description */
	size_t files = 0, dumps = 0, valid = 0, cross_checked = 0;
	/* The dump whose mean lens-shading falloff is nearest the lot's median. */
	std::optional<size_t> median_module;
	/* The worst kMaxFindings, worst first, then by path; finding_counts has them all. */
	std::vector<lot_finding> findings;
	std::array<size_t, kFindingKinds> finding_counts{}; /* by finding_kind */

	size_t findings_in_all() const;
	size_t count_of(finding_kind kind) const
	{
		return finding_counts[static_cast<size_t>(kind)];
	}
};

/* The quantities are analysed on up to jobs threads; the result does not depend on jobs. */
lot_analysis analyse_lot(const module_desc &module, const std::vector<dump_summary> &dumps,
			 double outlier_mad, unsigned jobs = 1);

/*
 * The findings after the first `listed` of a.findings, as "12345 more:
 * 12000 invalid, 345 warning" (every kind that has some, worst first);
 * empty when there are none.
 */
std::string unlisted_findings(const lot_analysis &a, size_t listed);

/* "%.6g", and "inf" for an infinite distance. */
std::string number_text(double value);

} // namespace camhost
