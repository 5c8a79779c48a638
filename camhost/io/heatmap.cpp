// SPDX-License-Identifier: Apache-2.0
#include "camhost/io/heatmap.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <span>

#include "camhost/io/colour_ramp.h"
#include "camhost/io/file_io.h"
#include "camhost/io/input_error.h"
#include "camhost/io/output_file.h"

#ifdef CAMHOST_WITH_PNG
#include <png.h>
#endif

namespace camhost {

namespace {

// Paints a heatmap into an in-memory RGB picture and writes it as a PNG, or writes the same values
// as CSV. draw() puts the title, grid, colour bar and labels on a canvas, whose text() looks up
// bitmap glyphs and paints them through fill(). write_heatmap_png() encodes the finished pixels
// with libpng, and both writers build the whole file in memory before handing it to
// replace_file(). Without CAMHOST_WITH_PNG the PNG writer throws, while CSV works the same.
constexpr rgb kInk = { 0, 0, 0 };

/* 5 x 7 glyphs: seven rows, bit 4 the leftmost column. */
struct glyph {
	char c;
	uint8_t rows[7];
};

// clang-format off
constexpr glyph kFont[] = {
	{ .c = ' ', .rows = { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 } },
	{ .c = '0', .rows = { 0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e } },
	{ .c = '1', .rows = { 0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e } },
	{ .c = '2', .rows = { 0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f } },
	{ .c = '3', .rows = { 0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e } },
	{ .c = '4', .rows = { 0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02 } },
	{ .c = '5', .rows = { 0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e } },
	{ .c = '6', .rows = { 0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e } },
	{ .c = '7', .rows = { 0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08 } },
	{ .c = '8', .rows = { 0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e } },
	{ .c = '9', .rows = { 0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c } },
	{ .c = 'A', .rows = { 0x0e, 0x11, 0x11, 0x11, 0x1f, 0x11, 0x11 } },
	{ .c = 'B', .rows = { 0x1e, 0x11, 0x11, 0x1e, 0x11, 0x11, 0x1e } },
	{ .c = 'C', .rows = { 0x0e, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0e } },
	{ .c = 'D', .rows = { 0x1c, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1c } },
	{ .c = 'E', .rows = { 0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x1f } },
	{ .c = 'F', .rows = { 0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x10 } },
	{ .c = 'G', .rows = { 0x0e, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0f } },
	{ .c = 'H', .rows = { 0x11, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11 } },
	{ .c = 'I', .rows = { 0x0e, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0e } },
	{ .c = 'J', .rows = { 0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0c } },
	{ .c = 'K', .rows = { 0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11 } },
	{ .c = 'L', .rows = { 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1f } },
	{ .c = 'M', .rows = { 0x11, 0x1b, 0x15, 0x15, 0x11, 0x11, 0x11 } },
	{ .c = 'N', .rows = { 0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11 } },
	{ .c = 'O', .rows = { 0x0e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e } },
	{ .c = 'P', .rows = { 0x1e, 0x11, 0x11, 0x1e, 0x10, 0x10, 0x10 } },
	{ .c = 'Q', .rows = { 0x0e, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0d } },
	{ .c = 'R', .rows = { 0x1e, 0x11, 0x11, 0x1e, 0x14, 0x12, 0x11 } },
	{ .c = 'S', .rows = { 0x0f, 0x10, 0x10, 0x0e, 0x01, 0x01, 0x1e } },
	{ .c = 'T', .rows = { 0x1f, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04 } },
	{ .c = 'U', .rows = { 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e } },
	{ .c = 'V', .rows = { 0x11, 0x11, 0x11, 0x11, 0x11, 0x0a, 0x04 } },
	{ .c = 'W', .rows = { 0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0a } },
	{ .c = 'X', .rows = { 0x11, 0x11, 0x0a, 0x04, 0x0a, 0x11, 0x11 } },
	{ .c = 'Y', .rows = { 0x11, 0x11, 0x11, 0x0a, 0x04, 0x04, 0x04 } },
	{ .c = 'Z', .rows = { 0x1f, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1f } },
	{ .c = '.', .rows = { 0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c } },
	{ .c = ',', .rows = { 0x00, 0x00, 0x00, 0x00, 0x0c, 0x04, 0x08 } },
	{ .c = '-', .rows = { 0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00 } },
	{ .c = '+', .rows = { 0x00, 0x04, 0x04, 0x1f, 0x04, 0x04, 0x00 } },
	{ .c = ':', .rows = { 0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x0c, 0x00 } },
	{ .c = '=', .rows = { 0x00, 0x00, 0x1f, 0x00, 0x1f, 0x00, 0x00 } },
	{ .c = '(', .rows = { 0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02 } },
	{ .c = ')', .rows = { 0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08 } },
	{ .c = '/', .rows = { 0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00 } },
	{ .c = '?', .rows = { 0x0e, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04 } },
};
// clang-format on

/* Glyphs drawn twice their size: 10 x 14 pixels, 12 apart. */
constexpr unsigned kTextScale = 2;
// Five glyph columns plus one blank one, so neighbouring letters never touch.
constexpr unsigned kTextAdvance = 6 * kTextScale;
constexpr unsigned kTextHeight = 7 * kTextScale;

// Lower case shares the capitals' shapes, so "1e+300" is drawn as "1E+300".
const glyph &glyph_for(char c)
{
	if (c >= 'a' && c <= 'z')
		c = static_cast<char>(c - 'a' + 'A');
	for (const glyph &g : kFont)
		if (g.c == c)
			return g;
	// A character without a glyph is drawn as a question mark. kFont must keep its '?' entry, or
	// this call would recurse without end.
	return glyph_for('?');
}

// The picture as rows from the top, three bytes (red, green, blue) per pixel with no padding
// between rows. The PNG writer relies on this layout.
class canvas
{
public:
	canvas() : pixels_(size_t(kHeatmapWidth) * kHeatmapHeight * 3, 255) {}

	// Paints a rectangle, leaving out what lies beyond the right or bottom edge, so the index
	// below stays inside pixels_.
	void fill(unsigned x, unsigned y, unsigned w, unsigned h, rgb c)
	{
		for (unsigned row = y; row < y + h && row < kHeatmapHeight; row++)
			for (unsigned col = x; col < x + w && col < kHeatmapWidth; col++) {
				uint8_t *p = &pixels_[(size_t(row) * kHeatmapWidth + col) * 3];
				p[0] = c.r;
				p[1] = c.g;
				p[2] = c.b;
			}
	}

	// Draws s with its top left corner at (x, y), on one line without wrapping. It goes byte by
	// byte, so a UTF-8 character of two bytes shows as two question marks.
	void text(unsigned x, unsigned y, const std::string &s)
	{
		for (char c : s) {
			const glyph &g = glyph_for(c);
			// 0x10 >> col picks the bits from left to right: a row of 0x11 sets columns 0 and 4.
			// Each set bit becomes a 2 x 2 square.
			for (unsigned row = 0; row < 7; row++)
				for (unsigned col = 0; col < 5; col++)
					if (g.rows[row] & (0x10 >> col))
						fill(x + col * kTextScale, y + row * kTextScale,
						     kTextScale, kTextScale, kInk);
			x += kTextAdvance;
		}
	}

	const std::vector<uint8_t> &pixels() const { return pixels_; }

private:
	std::vector<uint8_t> pixels_;
};

// Where v lies on the scale: 150 between 100 and 300 gives 0.25. A scale with equal ends gives 0
// instead of dividing by zero. The result is not clamped here, so a v outside the ends falls
// outside 0 to 1.
double scale_position(double v, double low, double high)
{
	return high > low ? (v - low) / (high - low) : 0.0;
}

canvas draw(const heatmap &map)
{
	canvas c;
	c.text(kHeatmapGridX, 8, map.title);
	// Point 18 is column 1, row 1, so its square starts at (24, 46). Missing values leave their
	// squares white, and values past the grid's last point are ignored.
	for (unsigned i = 0; i < map.values.size() && i < kGridPoints; i++)
		c.fill(kHeatmapGridX + (i % kGridColumns) * kHeatmapCell,
		       kHeatmapGridY + (i / kGridColumns) * kHeatmapCell, kHeatmapCell,
		       kHeatmapCell, ramp_colour(scale_position(map.values[i], map.low, map.high)));

	/* The bar: its top row is the maximum's colour, its bottom row the minimum's. */
	const unsigned bar_bottom = kHeatmapGridY + kHeatmapGridHeight - 1;
	// Dividing by the height less one makes the ends exact: row 30 gets 207/207 = 1 and row 237
	// gets 0.
	for (unsigned y = kHeatmapGridY; y <= bar_bottom; y++)
		c.fill(kHeatmapBarX, y, kHeatmapBarWidth, 1,
		       ramp_colour(double(bar_bottom - y) / double(kHeatmapGridHeight - 1)));
	// Labels start at x = 322, which leaves room for ten characters before the right edge.
	const unsigned label_x = kHeatmapBarX + kHeatmapBarWidth + 6;
	c.text(label_x, kHeatmapGridY, shortest_number(map.high));
	c.text(label_x, kHeatmapGridY + kTextHeight + 4, "MAX");
	// Counted up from the bar's end, so the lower number's last row is level with the bar's last
	// row: MIN starts at 206, the number at 224.
	c.text(label_x, bar_bottom + 1 - 2 * kTextHeight - 4, "MIN");
	c.text(label_x, bar_bottom + 1 - kTextHeight, shortest_number(map.low));

	const unsigned below = kHeatmapGridY + kHeatmapGridHeight + 8;
	c.text(kHeatmapGridX, below, "TOP LEFT: ROW 0, COLUMN 0");
	c.text(kHeatmapGridX, below + kTextHeight + 4, "= SENSOR TOP LEFT");
	return c;
}

} // namespace

std::string shortest_number(double value)
{
	char text[64];
	// Without a precision, to_chars gives the shortest text that reads back exactly, and ignores
	// the locale, so a decimal comma can't split a CSV field. It adds no terminating null, hence
	// the string is built up to end.
	const auto [end, error] = std::to_chars(text, text + sizeof(text), value);
	if (error != std::errc())
		return "?";
	return std::string(text, end);
}

void write_heatmap_csv(const std::string &path, const heatmap &map)
{
	std::string text;
	for (size_t i = 0; i < map.values.size(); i++) {
		text += shortest_number(map.values[i]);
		// A value ends its line when it is the 17th in its row or the last of all; one test for
		// both avoids a blank line at the end. No values give an empty file.
		text += (i % kGridColumns == kGridColumns - 1 || i + 1 == map.values.size()) ? '\n'
											     : ',';
	}
	replace_file(path, text.data(), text.size());
}

#ifdef CAMHOST_WITH_PNG

bool heatmaps_supported()
{
	return true;
}

void write_heatmap_png(const std::string &path, const heatmap &map)
{
	const canvas c = draw(map);
	png_image image{};
	image.version = PNG_IMAGE_VERSION;
	image.width = kHeatmapWidth;
	image.height = kHeatmapHeight;
	image.format = PNG_FORMAT_RGB;
	/* In memory first, then written whole beside the file and renamed over it. */
	png_alloc_size_t size = 0;
	std::vector<uint8_t> bytes;
	// With no buffer, libpng only reports the size needed; the second call does the writing. The
	// row stride of 0 means tightly packed rows, as the canvas keeps them.
	bool ok = png_image_write_to_memory(&image, nullptr, &size, 0, c.pixels().data(), 0,
					    nullptr) != 0;
	if (ok) {
		bytes.resize(size);
		ok = png_image_write_to_memory(&image, bytes.data(), &size, 0, c.pixels().data(), 0,
					       nullptr) != 0;
	}
	const std::string message = image.message;
	// Released before the throw, so success and failure both pass through it.
	png_image_free(&image);
	if (!ok)
		throw input_error("cannot write " + path + ": " + message);
	// The second call set size to the bytes really written, so that is the length used, not the
	// vector's.
	replace_file(path, bytes.data(), size);
}

#else

bool heatmaps_supported()
{
	return false;
}

// Always throws and touches no file; heatmaps_supported() tells a caller beforehand. The discarded
// draw() keeps the drawing code in use in this build, which would otherwise bring unused-function
// warnings.
void write_heatmap_png(const std::string &, const heatmap &map)
{
	(void)draw(map);
	throw input_error("--png: this camhost was built without libpng");
}

#endif

} // namespace camhost
