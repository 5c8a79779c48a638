/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Heatmaps of 13 x 17 calibration grids as PNG images: each grid point
 * becomes a kHeatmapScale x kHeatmapScale square, coloured from blue (the
 * grid's minimum) through green to red (its maximum).
 */
#pragma once

#include <span>
#include <string>

namespace camhost {

inline constexpr unsigned kHeatmapScale = 16;
inline constexpr unsigned kHeatmapWidth = 17 * kHeatmapScale;  /* 272 */
inline constexpr unsigned kHeatmapHeight = 13 * kHeatmapScale; /* 208 */

/* Whether this build can write PNG files. */
bool heatmaps_supported();

/* Writes 221 row-order values to path as an 8-bit RGB PNG; throws input_error on failure. */
void write_heatmap(const std::string &path, std::span<const double> grid);

} // namespace camhost
