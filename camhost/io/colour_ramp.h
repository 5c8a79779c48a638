/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The colour scale of camhost's heatmaps, one for the PNG pictures of
 * camhost run (camhost/io/heatmap.cpp) and the lot page (camhost/lot/lot_html.cpp):
 * blue at the scale's minimum, through cyan, green and yellow, to red at
 * its maximum, each of the four bands 255 steps of one channel.
 */
#pragma once

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace camhost {

struct rgb {
	uint8_t r, g, b;
};

/* t is the position on the scale, 0 to 1; below 0 (and NaN) is blue, above 1 red. */
constexpr rgb ramp_colour(double t)
{
	if (!(t > 0.0))
		t = 0.0;
	if (t > 1.0)
		t = 1.0;
	const double s = t * 4.0;
	const int band = s < 3.0 ? int(s) : 3;
	/* (s - band) is in [0, 1], so up is 0 to 255. */
	const auto up = static_cast<uint8_t>(int((s - band) * 255.0 + 0.5));
	const auto down = static_cast<uint8_t>(255 - up);
	switch (band) {
	case 0:
		return { 0, up, 255 };
	case 1:
		return { 0, 255, down };
	case 2:
		return { up, 255, 0 };
	default:
		return { 255, down, 0 };
	}
}

/* "#rrggbb", for HTML and SVG. */
inline std::string css_colour(rgb c)
{
	return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b);
}

} // namespace camhost
