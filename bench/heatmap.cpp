// SPDX-License-Identifier: Apache-2.0
#include "bench/heatmap.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/input_error.h"

#ifdef CAMHOST_WITH_PNG
#include <png.h>
#endif

namespace camhost {

namespace {

struct rgb {
	uint8_t r, g, b;
};

/* Blue -> cyan -> green -> yellow -> red over t in [0, 1]. */
rgb ramp(double t)
{
	t = std::clamp(t, 0.0, 1.0);
	// Four bands, each a quarter of the range, with one channel moving in each. For t = 0.6, s is
	// 2.4, the band is 2 and up is 102, which gives { 102, 255, 0 }.
	const double s = t * 4.0;
	// t = 1 gives s = 4; held to band 3, it yields up = 255 and down = 0, pure red.
	const int band = std::min(int(s), 3);
	const auto up = static_cast<uint8_t>((s - band) * 255.0 + 0.5);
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

} // namespace

#ifdef CAMHOST_WITH_PNG

bool heatmaps_supported()
{
	return true;
}

// grid must hold all 221 values: the lookup below reaches index 12 * 17 + 16 = 220.
void write_heatmap(const std::string &path, std::span<const double> grid)
{
	const auto [lo, hi] = std::minmax_element(grid.begin(), grid.end());
	const double span = *hi - *lo;
	std::vector<uint8_t> pixels(size_t(kHeatmapWidth) * kHeatmapHeight * 3);
	for (unsigned y = 0; y < kHeatmapHeight; y++) {
		for (unsigned x = 0; x < kHeatmapWidth; x++) {
			// Integer division gives all pixels of a square the same grid point: x = 40, y = 20
			// falls in column 2, row 1, index 19.
			const double v = grid[(y / kHeatmapScale) * 17 + x / kHeatmapScale];
			// A flat grid has no span to divide by and is drawn wholly blue.
			const rgb c = ramp(span > 0 ? (v - *lo) / span : 0.0);
			uint8_t *p = &pixels[(size_t(y) * kHeatmapWidth + x) * 3];
			p[0] = c.r;
			p[1] = c.g;
			p[2] = c.b;
		}
	}

	FILE *file = fopen(path.c_str(), "wb");
	if (!file)
		throw input_error("cannot write " + path);
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	// A libpng error in any later call jumps back to this setjmp, which then returns non-zero and
	// takes the cleanup path. file, png and info are not changed after this point, so they still
	// hold what has to be released.
	if (!png || !info || setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		fclose(file);
		throw input_error("libpng failed writing " + path);
	}
	png_init_io(png, file);
	png_set_IHDR(png, info, kHeatmapWidth, kHeatmapHeight, 8, PNG_COLOR_TYPE_RGB,
		     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	for (unsigned y = 0; y < kHeatmapHeight; y++)
		png_write_row(png, &pixels[size_t(y) * kHeatmapWidth * 3]);
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	// Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
	if (fclose(file) != 0)
		throw input_error("cannot write " + path);
}

#else

bool heatmaps_supported()
{
	return false;
}

void write_heatmap(const std::string &, std::span<const double>)
{
	(void)ramp;
	throw input_error("--png: this camhost was built without libpng");
}

#endif

} // namespace camhost
