// SPDX-License-Identifier: Apache-2.0
/*
 * The Mann-Whitney p that camhost lot --baseline reports, on samples small
 * enough to rank by hand: separated, tied (midranks and the tie correction
 * of the variance), a shift under the continuity correction, no spread;
 * and the rule that flags a shift.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "camhost/lot/release.h"

namespace {

struct rank_case {
	const char *what;
	std::vector<double> a, b;
	double p;
};

TEST(RankSum, TwoSidedPFromTheNormalApproximation)
{
	/* p = erfc(z / sqrt 2), z = (|U - n1 n2 / 2| - 1/2) / sqrt(n1 n2 / 12 ((n + 1) - sum(t^3 - t) / (n (n - 1)))). */
	for (const rank_case &c : {
		     /* U 0, variance 5.25, z 4 / sqrt 5.25 */
		     rank_case{ "separated", { 1, 2, 3 }, { 4, 5, 6 }, 0.0808555983700523 },
		     /* Ranks 1, 3, 3 of 1 2 2 2 3: U 1; three tied: variance 6/12 (6 - 24/20) = 2.4 */
		     rank_case{ "tied", { 1, 2, 2 }, { 2, 3 }, 0.33292160806556603 },
		     /* U 10 of 12; ties of four and one: variance 1 (8 - 60/42) */
		     rank_case{ "tied_other_way", { 5, 5, 7, 9 }, { 1, 5, 5 }, 0.17214884482446172 },
		     /* |U - 1| = 0 is within the half of the continuity correction */
		     rank_case{ "no_shift", { 1, 3 }, { 2 }, 1.0 },
		     rank_case{ "no_spread", { 2, 2 }, { 2, 2, 2 }, 1.0 },
	     }) {
		EXPECT_NEAR(camhost::rank_sum_p(c.a, c.b), c.p, 1e-12) << c.what;
		/* Two-sided: the same p either way round. */
		EXPECT_NEAR(camhost::rank_sum_p(c.b, c.a), c.p, 1e-12) << c.what;
	}
	EXPECT_TRUE(std::isnan(camhost::rank_sum_p({}, { 1, 2 })));
	EXPECT_TRUE(std::isnan(camhost::rank_sum_p({ 1, 2 }, {})));
}

} // namespace

namespace {

struct flag_case {
	double p, shift_of_width;
	bool flagged;
};

TEST(RankSum, FlaggedOnlyWhenSignificantAndAtLeastATenthOfTheWidth)
{
	const double none = std::nan("");
	for (const flag_case &c : {
		     flag_case{ 0.0099, 0.1, true },
		     flag_case{ 0.0099, -0.1, true },
		     flag_case{ 1e-40, 0.35, true },
		     flag_case{ 0.01, 0.5, false },    /* not significant */
		     flag_case{ 1e-40, 0.099, false }, /* significant, too small to matter */
		     flag_case{ 1e-40, -0.099, false },
		     flag_case{ none, 0.5, false },
		     flag_case{ 1e-40, none, false },
	     })
		EXPECT_EQ(camhost::shift_matters(c.p, c.shift_of_width), c.flagged)
			<< c.p << " " << c.shift_of_width;
}

} // namespace
