// SPDX-License-Identifier: Apache-2.0
/*
 * The checker walks the family's description (<family>/layout.h): every
 * block's flag and checksum, and each key's values as its fields say
 * (a scaled value with its stored integer, a grid as its summary, opaque
 * bytes as hex, a side file's block as its size and head, the year, month
 * and day as one date), with the warnings the fields' attributes ask for
 * (frame/layout_types.h: range, above, grid.centre_lowest).
 */
#include "camhost/check/image_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "model/quantities.h"

namespace camhost {

namespace {

/* Bytes of the side file's head shown in the report. */
constexpr size_t kHeadBytes = 16;

using warning_list = std::vector<std::string>;

const layout_export *export_of_block(const family_layout &layout, const char *block)
{
	for (const layout_export &e : layout.exports)
		if (std::string_view(block) == e.block)
			return &e;
	return nullptr;
}

unsigned days_in_month(unsigned year, unsigned month)
{
	static constexpr unsigned kDays[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
	const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
	return month == 2 && leap ? 29 : kDays[month - 1];
}

/* A manufacturing date no calendar has: month 183, or 31 April. */
void warn_date(warning_list &warnings, uint8_t year, uint8_t month, uint8_t day)
{
	const std::string date = "manufacturing date " + date_text(year, month, day) + ": ";
	if (month < 1 || month > 12) {
		warnings.push_back(date + "month " + std::to_string(month) + " is outside 1 to 12");
		return;
	}
	const unsigned last = days_in_month(2000u + year, month);
	if (day < 1 || day > last)
		warnings.push_back(date + "day " + std::to_string(day) + " is outside 1 to " +
				   std::to_string(last) + " for that month");
}

const char *label_of(const layout_field &f)
{
	return f.label ? f.label : f.name;
}

/* Whether f is one of key's fields (keys are names, never empty); most are another key's, and differ in the first byte. */
bool of_key(const layout_field &f, std::string_view key)
{
	return f.key[0] == key[0] && std::strncmp(f.key, key.data(), key.size()) == 0 &&
	       f.key[key.size()] == '\0';
}

/* The key's first fields with the units year, month and day: the date's parts. */
struct date_fields {
	const layout_field *year = nullptr, *month = nullptr, *day = nullptr;
};

date_fields date_fields_of(const family_layout &layout, std::string_view key)
{
	date_fields d;
	for (const layout_field &f : layout.fields) {
		if (!of_key(f, key))
			continue;
		const std::string_view unit = f.unit;
		const layout_field **part = unit == "year"    ? &d.year
					    : unit == "month" ? &d.month
					    : unit == "day"   ? &d.day
							      : nullptr;
		if (part && !*part)
			*part = &f;
	}
	return d;
}

/* "macro code 500 is not above infinity code 600": the unit's last word names the value. */
void warn_order(warning_list &warnings, std::span<const uint8_t> image, const family_layout &layout,
		const layout_field &f)
{
	const layout_field *lower = find_layout_field(layout.fields, f.key, f.above);
	if (!lower)
		return;
	const int32_t value = stored_value(image, f);
	const int32_t bound = stored_value(image, *lower);
	if (value > bound)
		return;
	const std::string_view unit = f.unit;
	const std::string noun(unit.substr(unit.rfind(' ') + 1));
	warnings.push_back(std::string(label_of(f)) + " " + noun + " " + std::to_string(value) +
			   " is not above " + label_of(*lower) + " " + noun + " " +
			   std::to_string(bound));
}

void warn_range(warning_list &warnings, const layout_field &f, double value)
{
	if (f.range.kind != range_kind::plausible ||
	    (value >= f.range.low && value <= f.range.high))
		return;
	char text[128];
	snprintf(text, sizeof(text), "%s %.4f is outside %.1f to %.1f", label_of(f), value,
		 f.range.low, f.range.high);
	warnings.push_back(text);
}

void warn_centre(warning_list &warnings, const layout_field &f, const grid_stats<int32_t> &s)
{
	if (!f.grid.centre_lowest || s.centre == s.min)
		return;
	warnings.push_back(std::string(f.key) + " " + f.name + ": centre " +
			   std::to_string(s.centre) + " is not the grid's minimum " +
			   std::to_string(s.min) + " (row " + std::to_string(s.min_row) +
			   ", column " + std::to_string(s.min_column) + ")");
}

std::vector<int32_t> stored_values(std::span<const uint8_t> image, const layout_field &f)
{
	std::vector<int32_t> values(f.count);
	for (uint32_t i = 0; i < f.count; i++)
		values[i] = stored_value(image, f, i);
	return values;
}

/* A JSON object's member set: kept in key order, a second value of a name replaces the first. */
void put(check_values &values, std::string_view name, check_value value)
{
	const auto at = std::lower_bound(values.begin(), values.end(), name,
					 [](const named_value &v, std::string_view n) {
						 return v.name < n;
					 });
	if (at != values.end() && at->name == name)
		at->value = std::move(value);
	else
		values.insert(at, { name, std::move(value) });
}

/* One field's value in the check report, and its warnings. */
check_value field_value(std::span<const uint8_t> image, const family_layout &layout,
			const layout_field &f, warning_list &warnings)
{
	if (f.above)
		warn_order(warnings, image, layout, f);
	if (f.grid.columns) {
		const std::vector<int32_t> points = stored_values(image, f);
		const grid_stats<int32_t> summary = grid_stats_of(std::span<const int32_t>(points));
		warn_centre(warnings, f, summary);
		return summary;
	}
	if (f.encoding == field_encoding::bytes)
		return hex_text(image.subspan(f.offset, f.count));
	if (f.count > 1)
		return stored_values(image, f);
	const int32_t stored = stored_value(image, f);
	if (f.scale.divide == 1)
		return int64_t(stored);
	const double value = physical_value(f, stored);
	warn_range(warnings, f, value);
	return scaled_reading{ stored, value };
}

/*
 * A key's values: its fields, or for a block written out as a side file
 * its size and head. The year, month and day are one date, at the year.
 */
check_values key_values(std::span<const uint8_t> image, const family_layout &layout,
			const layout_block *block, std::string_view key, warning_list &warnings)
{
	check_values values;
	/* A key has a handful of values: one allocation for them. */
	values.reserve(16);
	if (const layout_export *e = block ? export_of_block(layout, block->name) : nullptr) {
		put(values, "bytes", int64_t(e->bytes));
		put(values, "head",
		    hex_text(image.subspan(e->first, std::min<size_t>(kHeadBytes, e->bytes))));
		return values;
	}
	const auto [year, month, day] = date_fields_of(layout, key);
	for (const layout_field &f : layout.fields) {
		if (!of_key(f, key) || &f == month || &f == day)
			continue;
		if (&f == year && month && day) {
			const auto y = uint8_t(stored_value(image, *year));
			const auto m = uint8_t(stored_value(image, *month));
			const auto d = uint8_t(stored_value(image, *day));
			put(values, "date", date_text(y, m, d));
			warn_date(warnings, y, m, d);
			continue;
		}
		put(values, f.name, field_value(image, layout, f, warnings));
	}
	return values;
}

void write_value(json_writer &w, const check_value &value)
{
	if (const auto *i = std::get_if<int64_t>(&value)) {
		w.number(*i);
	} else if (const auto *s = std::get_if<scaled_reading>(&value)) {
		w.begin_object();
		w.key("raw");
		w.number(s->raw);
		w.key("value");
		w.number(s->value);
		w.end_object();
	} else if (const auto *list = std::get_if<std::vector<int32_t>>(&value)) {
		w.begin_array();
		for (int32_t v : *list)
			w.number(v);
		w.end_array();
	} else if (const auto *grid = std::get_if<grid_stats<int32_t>>(&value)) {
		write_grid_summary(w, *grid);
	} else {
		w.string(std::get<std::string>(value));
	}
}

void write_warnings(json_writer &w, const warning_list &warnings)
{
	w.begin_array();
	for (const std::string &text : warnings)
		w.string(text);
	w.end_array();
}

/*
 * A values object; with warnings, they are its member "warnings" in key
 * order (and replace a field of that name, as the tree's member would).
 */
void write_values(json_writer &w, const check_values &values, const warning_list *warnings)
{
	constexpr std::string_view kWarnings = "warnings";
	w.begin_object();
	bool warnings_written = warnings == nullptr;
	for (const named_value &v : values) {
		if (!warnings_written && v.name >= kWarnings) {
			w.key(kWarnings);
			write_warnings(w, *warnings);
			warnings_written = true;
			if (v.name == kWarnings)
				continue;
		}
		w.key(v.name);
		write_value(w, v.value);
	}
	if (!warnings_written) {
		w.key(kWarnings);
		write_warnings(w, *warnings);
	}
	w.end_object();
}

void write_block(json_writer &w, const block_check &b)
{
	const otp_block &bytes = b.block->bytes;
	w.begin_object();
	w.key("checksum_expected");
	w.number(b.state.computed_checksum);
	w.key("checksum_offset");
	w.number(bytes.checksum);
	w.key("checksum_ok");
	w.boolean(b.state.checksum_matches());
	w.key("checksum_stored");
	w.number(b.state.stored_checksum);
	w.key("flag");
	w.number(b.state.flag);
	w.key("flag_offset");
	w.number(bytes.flag);
	w.key("name");
	w.string(b.block->name);
	w.key("present");
	w.boolean(b.state.flag_set());
	w.key("range");
	w.begin_array();
	w.number(bytes.first);
	w.number(bytes.last);
	w.end_array();
	w.key("status");
	w.string(block_status_name(status_of(b.state)));
	w.key("values");
	write_values(w, b.values, nullptr);
	w.key("warnings");
	write_warnings(w, b.warnings);
	w.end_object();
}

} // namespace

std::string date_text(uint8_t year, uint8_t month, uint8_t day)
{
	return fmt::format("{:04}-{:02}-{:02}", 2000 + year, unsigned(month), unsigned(day));
}

check_report check_image(const module_desc &module, std::span<const uint8_t> image)
{
	const family_layout &layout = *module.layout;
	check_report report{ &module, {}, {}, true };
	/* The keys no block seals stand beside the blocks, always decoded. */
	std::string_view previous;
	for (const layout_field &f : layout.fields) {
		if (f.key == previous || sealing_layout_block(layout, f.key))
			continue;
		previous = f.key;
		key_check k{ f.key, {}, {} };
		k.values = key_values(image, layout, nullptr, f.key, k.warnings);
		report.keys.push_back(std::move(k));
	}
	report.blocks.reserve(layout.blocks.size());
	for (const layout_block &lb : layout.blocks) {
		block_check b{ &lb, read_block_state(image, lb.bytes), {}, {} };
		report.valid = report.valid && b.state.valid();
		if (b.state.flag_set())
			b.values = key_values(image, layout, &lb, lb.field_key(), b.warnings);
		report.blocks.push_back(std::move(b));
	}
	return report;
}

void write_check_report(json_writer &w, const check_report &report)
{
	/* The unsealed keys among the report's own members, in key order. */
	struct member {
		std::string_view key;
		const key_check *values; /* null: one of the report's own */
	};
	std::vector<member> members = { { "blocks", nullptr },
					{ "kind", nullptr },
					{ "module", nullptr },
					{ "valid", nullptr } };
	for (const key_check &k : report.keys)
		members.push_back({ k.key, &k });
	std::stable_sort(members.begin(), members.end(),
			 [](const member &a, const member &b) { return a.key < b.key; });
	w.begin_object();
	for (const member &m : members) {
		w.key(m.key);
		if (m.values) {
			write_values(w, m.values->values, &m.values->warnings);
		} else if (m.key == "blocks") {
			w.begin_array();
			for (const block_check &b : report.blocks)
				write_block(w, b);
			w.end_array();
		} else if (m.key == "kind") {
			w.string(report.module->layout->title);
		} else if (m.key == "module") {
			w.string(report.module->name);
		} else {
			w.boolean(report.valid);
		}
	}
	w.end_object();
}

std::string check_report_text(const check_report &report)
{
	std::string text;
	json_writer w(text);
	write_check_report(w, report);
	return text;
}

nlohmann::json check_report_json(const check_report &report)
{
	return nlohmann::json::parse(check_report_text(report));
}

} // namespace camhost
