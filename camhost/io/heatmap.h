/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Heatmaps of 13 x 17 calibration grids, as PNG pictures a reader can read
 * on their own, and the same values as CSV.
 *
 * Picture layout (pixels, 8-bit RGB on white; docs/camhost.md shows it):
 *   the title (channel name) at (8, 8), 14 pixels high;
 *   the grid at (8, 30), each point a 16 x 16 square, row 0 at the top and
 *   column 0 at the left, so grid point 0 is the top-left corner;
 *   the colour scale bar at (296, 30), 20 x 208, the scale's maximum at the
 *   top and its minimum at the bottom, labelled with both values;
 *   two lines under the grid naming the top-left corner.
 * Colours run from blue (the scale's minimum) through cyan, green and
 * yellow to red (its maximum).
 */
#pragma once

#include <string>
#include <vector>

#include "model/modules.h"

namespace camhost {

inline constexpr unsigned kHeatmapCell = 16;
inline constexpr unsigned kHeatmapGridX = 8, kHeatmapGridY = 30;
inline constexpr unsigned kHeatmapGridWidth = kGridColumns * kHeatmapCell; /* 272 */
inline constexpr unsigned kHeatmapGridHeight = kGridRows * kHeatmapCell;   /* 208 */
inline constexpr unsigned kHeatmapBarX = 296, kHeatmapBarWidth = 20;
inline constexpr unsigned kHeatmapWidth = 440;
inline constexpr unsigned kHeatmapHeight = 286;

struct heatmap {
	std::string stem;	    /* file name without .png / .csv: "lsc_r" */
	std::string title;	    /* drawn at the top: "LSC R, TABLE 0" */
	std::vector<double> values; /* 221 points in row order */
	double low, high;	    /* the colour scale's ends */
};

/* Whether this build can write PNG files. */
bool heatmaps_supported();

/* Throw input_error, with the reason, when the file cannot be written. */
void write_heatmap_png(const std::string &path, const heatmap &map);
/* 13 lines of 17 comma-separated values, row 0 first, each the shortest exact form. */
void write_heatmap_csv(const std::string &path, const heatmap &map);

/* The shortest text that reads back as value: "1024", "0.5", "1e+300". */
std::string shortest_number(double value);

} // namespace camhost
