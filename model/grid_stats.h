/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Summary of a 13 x 17 calibration grid: extremes, centre and corners,
 * and the centre-to-corner falloff of a lens-shading channel. Written as
 * JSON by write_grid_summary (camhost/check/image_check.h).
 */
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "model/modules.h"

namespace camhost {

template <typename T> struct grid_stats {
	T min{}, max{}, centre{};
	unsigned min_row = 0, min_column = 0; /* the first point holding min */
	std::array<T, 4> corners{};	      /* kGridCorners' order */
	double falloff = 0;		      /* mean corner over centre; 0 when the centre is 0 */
};

template <typename T> grid_stats<T> grid_stats_of(std::span<const T> points)
{
	const auto [min, max] = std::minmax_element(points.begin(), points.end());
	const auto min_at = unsigned(min - points.begin());
	grid_stats<T> s;
	s.min = *min;
	s.max = *max;
	s.centre = points[kGridCentre];
	s.min_row = min_at / kGridColumns;
	s.min_column = min_at % kGridColumns;
	double corner_sum = 0;
	for (unsigned k = 0; k < 4; k++) {
		s.corners[k] = points[kGridCorners[k]];
		corner_sum += double(points[kGridCorners[k]]);
	}
	const double centre = double(s.centre);
	s.falloff = centre != 0 ? corner_sum / 4.0 / centre : 0.0;
	return s;
}

} // namespace camhost
