// SPDX-License-Identifier: Apache-2.0
#include "history/drift.h"

#include <algorithm>
#include <cmath>

namespace history {

namespace {

/* +1 above the centre, -1 below, 0 on it. */
int side_of(double x, const drift &d)
{
	return x > d.centre ? 1 : x < d.centre ? -1 : 0;
}

/* +1 above centre + k sigma, -1 below centre - k sigma, 0 within. */
int side_beyond(double x, const drift &d, double k)
{
	if (x - d.centre > k * d.sigma)
		return 1;
	if (d.centre - x > k * d.sigma)
		return -1;
	return 0;
}

/* Of the window of n groups ending at i, at least m beyond k sigma on the side of group i. */
bool window_rule(std::span<const double> x, size_t i, const drift &d, size_t n, size_t m, double k)
{
	const int side = side_beyond(x[i], d, k);
	if (side == 0 || i + 1 < n)
		return false;
	size_t count = 0;
	for (size_t j = i + 1 - n; j <= i; j++)
		count += side_beyond(x[j], d, k) == side ? 1 : 0;
	return count >= m;
}

bool run_rule(std::span<const double> x, size_t i, const drift &d, size_t n)
{
	if (i + 1 < n)
		return false;
	const int side = side_of(x[i], d);
	if (side == 0)
		return false;
	for (size_t j = i + 1 - n; j <= i; j++)
		if (side_of(x[j], d) != side)
			return false;
	return true;
}

} // namespace

drift western_electric(std::span<const double> medians)
{
	drift d;
	d.rules.resize(medians.size());
	d.baseline = std::min(medians.size(), kBaselineGroups);
	if (d.baseline == 0)
		return d;
	double sum = 0;
	for (size_t i = 0; i < d.baseline; i++)
		sum += medians[i];
	d.centre = sum / double(d.baseline);
	if (d.baseline < 2)
		return d;
	double squares = 0;
	for (size_t i = 0; i < d.baseline; i++)
		squares += (medians[i] - d.centre) * (medians[i] - d.centre);
	d.sigma = std::sqrt(squares / double(d.baseline - 1));
	for (size_t i = 0; i < medians.size(); i++) {
		std::vector<int> &r = d.rules[i];
		if (side_beyond(medians[i], d, 3))
			r.push_back(1);
		if (window_rule(medians, i, d, 3, 2, 2))
			r.push_back(2);
		if (window_rule(medians, i, d, 5, 4, 1))
			r.push_back(3);
		if (run_rule(medians, i, d, 8))
			r.push_back(4);
	}
	return d;
}

} // namespace history
