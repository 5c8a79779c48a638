/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Summary of a 13 x 17 calibration grid: extremes, centre and corners,
 * and the centre-to-corner falloff of a lens-shading channel.
 */
#pragma once

#include <algorithm>
#include <span>

#include <nlohmann/json.hpp>

#include "model/modules.h"

namespace camhost {

template <typename T> nlohmann::json grid_summary(std::span<const T> points)
{
	const auto [min, max] = std::minmax_element(points.begin(), points.end());
	const auto min_at = unsigned(min - points.begin());
	nlohmann::json corners = nlohmann::json::array();
	double corner_sum = 0;
	for (unsigned i : kGridCorners) {
		corners.push_back(points[i]);
		corner_sum += double(points[i]);
	}
	const double centre = double(points[kGridCentre]);
	nlohmann::json summary = {
		{ "min", *min },
		{ "min_at",
		  { { "row", min_at / kGridColumns }, { "column", min_at % kGridColumns } } },
		{ "max", *max },
		{ "centre", points[kGridCentre] },
		{ "corners", corners },
	};
	/* Mean corner gain over the centre gain; 0 when the centre is 0. */
	summary["falloff"] = centre != 0 ? corner_sum / 4.0 / centre : 0.0;
	return summary;
}

} // namespace camhost
