/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Test limits of a module's lot: per lot quantity a low and a high limit
 * in the quantity's unit, and whether a value outside them fails the dump
 * or only warns. Read from a JSON file (camhost schema limits prints its
 * JSON Schema), or proposed from a golden lot by camhost limits.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "camhost/lot/lot.h"

namespace camhost {

struct test_limit {
	std::string name;
	size_t quantity = 0; /* index into lot_quantities(kind) */
	double low = 0, high = 0;
	std::string unit;
	bool fails = true; /* severity "fail"; false: "warn" */
};

/* A value outside [low, high]; NaN (no valid block) is no value and never outside. */
inline bool outside(const test_limit &limit, double value)
{
	return value < limit.low || value > limit.high;
}

/*
 * The limits of a file for module, in the file's order. Every problem is
 * an input_error naming the file and the entry: "l.json: limits[2]
 * (awb.r_over_gr): low 0.7 is above high 0.6".
 */
std::vector<test_limit> parse_limits(const module_desc &module, const std::string &text,
				     const std::string &source);
std::vector<test_limit> read_limits(const module_desc &module, const std::string &path);

/* The JSON Schema of a limits file, as camhost schema limits prints it. */
nlohmann::ordered_json limits_schema();

/*
 * Limits proposed from a golden lot: per quantity with values, median ±
 * k·1.4826·MAD (the MAD scaled to a normal standard deviation), rounded
 * outwards to three significant digits of that scale; severity "fail".
 */
inline constexpr double kDefaultLimitK = 6.0;
nlohmann::ordered_json propose_limits(const module_desc &module,
				      const std::vector<dump_summary> &dumps, double k);

/*
 * camhost limits: screens the golden lot in inputs (as camhost lot reads
 * its PATHs) and writes the proposed limits to output, beside it first and
 * renamed into place, screening jobs dumps at a time. k must be positive
 * and finite, jobs from 1 to kMaxJobs.
 */
int run_limits(const module_desc &module, const std::vector<std::string> &inputs,
	       const std::string &output, double k, int64_t jobs, std::istream &paths_in);

} // namespace camhost
