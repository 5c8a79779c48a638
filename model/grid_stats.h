/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Summary of a 13 x 17 calibration grid: extremes, centre and corners,
 * and the centre-to-corner falloff of a lens-shading channel. Written as
 * JSON by put_grid_summary (camhost/check/image_check.h).
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "model/codec.h"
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

/*
 * A dump's grid fields, each summarised once for all that read them (the
 * lot's screening, check's report): one summary a grid field, in the
 * description's order of its grid fields.
 */
using grid_summaries = std::vector<grid_stats<int32_t>>;

/* Where f's summary stands among the grid fields' summaries. */
inline size_t grid_ordinal(const family_layout &layout, const layout_field &f)
{
	size_t ordinal = 0;
	for (const layout_field &g : layout.fields) {
		if (&g == &f)
			break;
		ordinal += g.grid.columns != 0;
	}
	return ordinal;
}

/* image holds at least layout.image_bytes bytes. */
inline void read_grid_summaries(std::span<const uint8_t> image, const family_layout &layout,
				grid_summaries &out)
{
	out.clear();
	std::vector<int32_t> points;
	for (const layout_field &f : layout.fields) {
		if (!f.grid.columns)
			continue;
		points.resize(f.count);
		read_stored_values(image, f, points);
		out.push_back(grid_stats_of(std::span<const int32_t>(points)));
	}
}

} // namespace camhost
