// SPDX-License-Identifier: Apache-2.0
#include "model/quantities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "model/modules.h"

namespace camhost {

namespace {

// Turns a dump's bytes into screening figures and messages, driven by the family's layout. The
// lot_screening constructor looks fields and blocks up by name once, and the per-dump methods work
// from the pointers and indices it keeps. read_states has to run first, because values, warnings
// and identity all take the states it fills; grid summaries are handed in by the caller. values
// needs a fully valid block, while warnings and identity settle for a set flag, so a block with a
// checksum mismatch gives NaN figures yet can still give warnings.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// Larger than any real block index, so a field that no block seals is not confused with block 0.
constexpr size_t kNoBlock = static_cast<size_t>(-1);
// The order must match grid_stats corners: values copies that array straight into the slots named
// from this list.
constexpr const char *kCorners[] = { "top_left", "top_right", "bottom_left", "bottom_right" };

std::string hex2(unsigned v)
{
	char text[8];
	snprintf(text, sizeof(text), "0x%02x", v);
	return text;
}

/* An opaque field's bytes (encoding bytes: one a stride). */
std::string hex_bytes(std::span<const uint8_t> image, const layout_field &f)
{
	return hex_text(image.subspan(f.offset, field_extent(f)));
}

/* A ratio's name as the checker words it: r_over_gr is R/Gr. */
std::string ratio_label(std::string_view name)
{
	std::string label;
	bool start = true;
	for (size_t i = 0; i < name.size(); i++) {
		// For r_over_gr, r becomes R, the match at index 1 writes the slash, and adding 5 plus the
		// loop's own step lands on index 7, where g starts a new word and becomes G. Near the end
		// substr is merely shorter and cannot match.
		if (name.substr(i, 6) == "_over_") {
			label += '/';
			i += 5;
			start = true;
			continue;
		}
		label += start ? char(std::toupper(static_cast<unsigned char>(name[i]))) : name[i];
		start = false;
	}
	return label;
}

size_t block_index(const family_layout &layout, std::string_view key)
{
	const layout_block *b = sealing_layout_block(layout, key);
	// The subtraction gives an index only because the pointer refers to an element of
	// layout.blocks itself, not to a copy.
	return b ? size_t(b - layout.blocks.data()) : kNoBlock;
}

std::string number_g(double v)
{
	char text[32];
	snprintf(text, sizeof(text), "%g", v);
	return text;
}

} // namespace

// month must already be 1 to 12, since it indexes the table directly. Century years are leap only
// when divisible by 400: February has 28 days in 1900 and 29 in 2000.
unsigned days_in_month(int year, int month)
{
	static constexpr unsigned kDays[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
	const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
	return month == 2 && leap ? 29 : kDays[month - 1];
}

std::vector<lot_quantity> lot_quantities(const family_layout &layout)
{
	// The list is copied out of the temporary screening, so the result does not depend on its
	// lifetime.
	return lot_screening(layout).quantities();
}

const char *block_status_name(block_status status)
{
	switch (status) {
	case block_status::valid:
		return "valid";
	case block_status::empty:
		return "empty";
	case block_status::bad_flag:
		return "bad flag";
	case block_status::checksum_mismatch:
		return "checksum mismatch";
	}
	// Reached only by a value outside the enumeration; without a default label the compiler can
	// still warn about an unhandled status.
	return "?";
}

std::string block_detail(const layout_block &block, const block_state &state)
{
	const block_status status = status_of(state);
	const std::string head = std::string(block.name) + ": " + block_status_name(status);
	// A mismatch implies the flag was set, so the two checksums are what explains it; the flag
	// would say nothing.
	if (status == block_status::checksum_mismatch)
		return head + " (stored " + hex2(state.stored_checksum) + ", expected " +
		       hex2(state.computed_checksum) + ")";
	return head + " (flag " + hex2(state.flag) + " at byte " +
	       std::to_string(block.bytes.flag) + ", expected 0x01)";
}

std::string block_detail(const family_layout &layout, const block_fault &fault)
{
	return block_detail(layout.blocks[fault.block], fault.state);
}

// Keeps a reference to layout and pointers to its fields, so the layout must outlive this object
// and its fields must not move.
lot_screening::lot_screening(const family_layout &layout)
	: layout_(layout), module_id_(field_named(layout, "identity", "module_id")),
	  year_(field_named(layout, "identity", "year")),
	  month_(field_named(layout, "identity", "month")),
	  day_(field_named(layout, "identity", "day")),
	  identity_block_(block_index(layout, "identity"))
{
	for (const layout_field &f : layout.fields) {
		if (f.range.kind == range_kind::plausible)
			plausible_.push_back({ &f, block_index(layout, f.key) });
		if (std::string_view(f.key) == "identity" && f.encoding == field_encoding::bytes)
			identity_bytes_.push_back(&f);
	}
	// Each pass adds one screened_ entry and the names of its quantities. values walks screened_
	// in the same order and fills slots by position alone, so any change to the names or their
	// order here needs the same change there.
	for (const layout_screen &s : layout.screened) {
		const layout_field &f = field_named(layout, s.key, s.name);
		const layout_field *minus = s.minus ? &field_named(layout, s.key, s.minus)
						    : nullptr;
		const size_t block = block_index(layout, s.key);
		screened_.push_back({ &s, &f, minus, block, grid_ordinal(layout, f) });
		const std::string base = std::string(s.key) + "." + s.name;
		const std::string block_name = layout.blocks[block].name;
		// A screen's own unit takes precedence over the unit of its field.
		const std::string unit = s.unit ? s.unit : f.unit;
		switch (s.statistic) {
		// One slot, or two when the screen also names a field to subtract.
		case screen_statistic::value:
			quantities_.push_back({ base, block_name, unit });
			if (minus)
				quantities_.push_back({ std::string(s.key) + "." + s.difference,
							block_name, unit });
			break;
		// Six slots: centre, four corners, falloff. values skips exactly six for a block that is
		// not valid.
		case screen_statistic::shading:
			quantities_.push_back({ base + ".centre", block_name, unit });
			for (const char *corner : kCorners)
				quantities_.push_back({ base + "." + corner, block_name, unit });
			/* corner over centre */
			quantities_.push_back({ base + ".falloff", block_name, "ratio" });
			break;
		// Three slots, in the order min, max, centre.
		case screen_statistic::extremes:
			for (const char *e : { ".min", ".max", ".centre" })
				quantities_.push_back({ base + e, block_name, unit });
			break;
		}
	}
}

void lot_screening::read_states(std::span<const uint8_t> image, std::span<block_state> states) const
{
	for (size_t b = 0; b < layout_.blocks.size(); b++)
		states[b] = read_block_state(image, layout_.blocks[b].bytes);
}

void lot_screening::values(std::span<const uint8_t> image, std::span<const block_state> states,
			   const grid_summaries &grids, std::span<double> out) const
{
	// Next free slot of out, which must have room for quantities().size() values. Every branch
	// advances it by the slot count the constructor named, valid block or not, or all later
	// quantities would shift.
	size_t q = 0;
	for (const screened &s : screened_) {
		const bool valid = states[s.block].valid();
		switch (s.screen->statistic) {
		case screen_statistic::value: {
			const double v = valid ? physical_value(image, *s.field) : kNone;
			out[q++] = v;
			if (s.minus)
				out[q++] = valid ? v - physical_value(image, *s.minus) : kNone;
			break;
		}
		case screen_statistic::shading: {
			if (!valid) {
				// The grid summary is left unread here, and NaN keeps the missing figures distinct
				// from a real zero.
				std::fill_n(out.begin() + ptrdiff_t(q), 6, kNone);
				q += 6;
				break;
			}
			const grid_stats<int32_t> &g = grids[s.grid];
			out[q++] = g.centre;
			for (int32_t c : g.corners)
				out[q++] = c;
			out[q++] = g.falloff;
			break;
		}
		case screen_statistic::extremes: {
			if (!valid) {
				std::fill_n(out.begin() + ptrdiff_t(q), 3, kNone);
				q += 3;
				break;
			}
			const grid_stats<int32_t> &g = grids[s.grid];
			out[q++] = g.min;
			out[q++] = g.max;
			out[q++] = g.centre;
			break;
		}
		}
	}
}

void lot_screening::warnings(std::span<const uint8_t> image, std::span<const block_state> states,
			     const grid_summaries &grids, std::vector<std::string> &out) const
{
	for (size_t b = 0; b < layout_.blocks.size(); b++) {
		// Only the flag counts here, so a block whose checksum fails is still examined.
		if (!states[b].flag_set())
			continue;
		const layout_block &block = layout_.blocks[b];
		const std::string prefix = std::string(block.name) + ": ";
		if (b == identity_block_)
			date_warning(image, block.name, out);
		// Scanning the whole list for each block groups the messages by block, whatever order the
		// layout lists its fields in.
		for (const auto &[f, in] : plausible_) {
			if (in != b)
				continue;
			const double v = physical_value(image, *f);
			// Both limits are inclusive, and the test uses the unrounded value: with a high limit
			// of 1.5, 1.50001 is reported although it prints as 1.5000.
			if (v < f->range.low || v > f->range.high) {
				char text[128];
				snprintf(text, sizeof(text), "%s %.4f is outside %.1f to %.1f",
					 ratio_label(f->name).c_str(), v, f->range.low,
					 f->range.high);
				out.push_back(prefix + text);
			}
		}
		for (const screened &s : screened_) {
			if (s.block != b)
				continue;
			const layout_screen &q = *s.screen;
			if (s.minus) {
				// Raw codes are compared rather than physical values, and equality is reported
				// too: 300 against 300 is not above.
				const int32_t above = stored_value(image, *s.field);
				const int32_t below = stored_value(image, *s.minus);
				if (above <= below)
					out.push_back(prefix + q.name + " code " +
						      std::to_string(above) + " is not above " +
						      q.minus + " code " + std::to_string(below));
			}
			if (q.statistic != screen_statistic::shading)
				continue;
			/* A lens-shading channel is lowest at the centre. */
			const grid_stats<int32_t> &g = grids[s.grid];
			// Comparing values rather than positions lets a centre that ties with another cell for
			// the minimum pass.
			if (g.centre != g.min)
				out.push_back(prefix + q.key + " " + q.name + ": centre " +
					      std::to_string(g.centre) +
					      " is not the grid's minimum " +
					      std::to_string(g.min) + " (row " +
					      std::to_string(g.min_row) + ", column " +
					      std::to_string(g.min_column) + ")");
		}
	}
}

dump_identity lot_screening::identity(std::span<const uint8_t> image,
				      std::span<const block_state> states) const
{
	dump_identity id;
	// An identity that no block seals is read unconditionally; testing for that first also keeps
	// kNoBlock from indexing states. The early return leaves module_id at -1 and both strings
	// empty.
	if (identity_block_ != kNoBlock && !states[identity_block_].flag_set())
		return id;
	id.module_id = stored_value(image, module_id_);
	id.date = date(image);
	id.text = "module " + std::to_string(id.module_id) + ", " + id.date;
	for (const layout_field *f : identity_bytes_)
		id.text += ", " + hex_bytes(image, *f);
	return id;
}

std::string lot_screening::date(std::span<const uint8_t> image) const
{
	char text[32];
	// The year goes through physical_value, while month and day are printed as stored. An
	// impossible date is printed as it stands, such as 2019-183-07, so date_warning can quote it.
	snprintf(text, sizeof(text), "%04d-%02d-%02d", int(physical_value(image, year_)),
		 stored_value(image, month_), stored_value(image, day_));
	return text;
}

/* A manufacturing date no calendar has: month 183, or 31 April. */
void lot_screening::date_warning(std::span<const uint8_t> image, const char *block,
				 std::vector<std::string> &out) const
{
	const int year = int(physical_value(image, year_));
	const int month = stored_value(image, month_);
	const int day = stored_value(image, day_);
	const std::string head = std::string(block) + ": manufacturing date " + date(image) + ": ";
	// Must come before the day check: returning here keeps a month outside the field's range away
	// from the table in days_in_month.
	if (month < month_.range.low || month > month_.range.high) {
		out.push_back(head + "month " + std::to_string(month) + " is outside " +
			      number_g(month_.range.low) + " to " + number_g(month_.range.high));
		return;
	}
	const unsigned last = days_in_month(year, month);
	// Testing day < 1 first means the unsigned conversion only sees positive days. For April last
	// is 30, so day 31 is reported.
	if (day < 1 || unsigned(day) > last)
		out.push_back(head + "day " + std::to_string(day) + " is outside 1 to " +
			      std::to_string(last) + " for that month");
}

} // namespace camhost
