// SPDX-License-Identifier: Apache-2.0
/*
 * The heatmaps' colour scale (camhost/io/colour_ramp.h), shared by the PNG
 * pictures and the lot page: its ends, its four band edges and points
 * inside the bands, written out as the colours docs/camhost.md names.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "camhost/io/colour_ramp.h"

namespace camtest {
namespace {

using camhost::css_colour;
using camhost::ramp_colour;

TEST(ColourRamp, BlueThroughCyanGreenAndYellowToRed)
{
	const struct {
		double t;
		const char *colour;
	} cases[] = {
		{ 0.0, "#0000ff" },   /* the scale's minimum: blue */
		{ 0.125, "#0080ff" }, /* half way to cyan: 127.5 rounds up */
		{ 0.25, "#00ffff" },  /* cyan */
		{ 0.375, "#00ff7f" },
		{ 0.5, "#00ff00" }, /* the middle: green */
		{ 0.625, "#80ff00" },
		{ 0.75, "#ffff00" }, /* yellow */
		{ 0.875, "#ff7f00" },
		{ 1.0, "#ff0000" },	   /* the maximum: red */
		{ 1.0 / 1020, "#0001ff" }, /* one step of 255 per band */
		{ -0.5, "#0000ff" },	   /* beyond the ends: the ends' colours */
		{ 7.0, "#ff0000" },
		{ std::numeric_limits<double>::quiet_NaN(), "#0000ff" },
		{ -std::numeric_limits<double>::infinity(), "#0000ff" },
		{ std::numeric_limits<double>::infinity(), "#ff0000" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(css_colour(ramp_colour(c.t)), c.colour) << "t = " << c.t;
}

} // namespace
} // namespace camtest
