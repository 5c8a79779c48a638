/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Western Electric rules over a series of group medians. The centre line
 * and sigma come from the first kBaselineGroups groups (all of them when
 * there are fewer): their mean and sample standard deviation. A rule is
 * reported at the group that completes it:
 *   1  the group lies beyond 3 sigma;
 *   2  two of the last three lie beyond 2 sigma on one side, this one among them;
 *   3  four of the last five lie beyond 1 sigma on one side, this one among them;
 *   4  the last eight lie on one side of the centre.
 * "Beyond" is strictly further than; with sigma 0 any other value is beyond.
 * Fewer than two groups give no sigma and no rule.
 */
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace history {

inline constexpr size_t kBaselineGroups = 20;

struct drift {
	size_t baseline = 0; /* groups the centre and sigma come from */
	double centre = 0, sigma = 0;
	std::vector<std::vector<int>> rules; /* per group, the rules it completes, ascending */
};

drift western_electric(std::span<const double> medians);

} // namespace history
