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
#include <string>
#include <utility>
#include <vector>

#include "model/codec.h"
#include "model/grid_stats.h"

namespace camhost {

using nlohmann::json;

namespace {

/* Bytes of the side file's head shown in the report. */
constexpr size_t kHeadBytes = 16;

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
void warn_date(json &warnings, uint8_t year, uint8_t month, uint8_t day)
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

/* The field of the key with that unit: the date's parts are found by their units. */
const layout_field *field_with_unit(const family_layout &layout, std::string_view key,
				    std::string_view unit)
{
	for (const layout_field &f : layout.fields)
		if (key == f.key && unit == f.unit)
			return &f;
	return nullptr;
}

/* "macro code 500 is not above infinity code 600": the unit's last word names the value. */
void warn_order(json &warnings, std::span<const uint8_t> image, const family_layout &layout,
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

void warn_range(json &warnings, const layout_field &f, double value)
{
	if (f.range.kind != range_kind::plausible ||
	    (value >= f.range.low && value <= f.range.high))
		return;
	char text[128];
	snprintf(text, sizeof(text), "%s %.4f is outside %.1f to %.1f", label_of(f), value,
		 f.range.low, f.range.high);
	warnings.push_back(text);
}

void warn_centre(json &warnings, const layout_field &f, const json &summary)
{
	if (!f.grid.centre_lowest || summary["centre"] == summary["min"])
		return;
	warnings.push_back(std::string(f.key) + " " + f.name + ": centre " +
			   summary["centre"].dump() + " is not the grid's minimum " +
			   summary["min"].dump() + " (row " + summary["min_at"]["row"].dump() +
			   ", column " + summary["min_at"]["column"].dump() + ")");
}

std::vector<int32_t> stored_values(std::span<const uint8_t> image, const layout_field &f)
{
	std::vector<int32_t> values(f.count);
	for (uint32_t i = 0; i < f.count; i++)
		values[i] = stored_value(image, f, i);
	return values;
}

/* One field's entry in the check report, and its warnings. */
json field_report(std::span<const uint8_t> image, const family_layout &layout,
		  const layout_field &f, json &warnings)
{
	if (f.above)
		warn_order(warnings, image, layout, f);
	if (f.grid.columns) {
		const std::vector<int32_t> points = stored_values(image, f);
		json summary = grid_summary(std::span<const int32_t>(points));
		warn_centre(warnings, f, summary);
		return summary;
	}
	if (f.encoding == field_encoding::bytes)
		return hex_text(image.subspan(f.offset, f.count));
	if (f.count > 1)
		return stored_values(image, f);
	const int32_t stored = stored_value(image, f);
	if (f.scale.divide == 1)
		return stored;
	const double value = physical_value(f, stored);
	warn_range(warnings, f, value);
	return { { "raw", stored }, { "value", value } };
}

/*
 * A key's values: its fields, or for a block written out as a side file
 * its size and head. The year, month and day are one date, at the year.
 */
json key_report(std::span<const uint8_t> image, const family_layout &layout,
		const layout_block *block, std::string_view key, json &warnings)
{
	json values = json::object();
	if (const layout_export *e = block ? export_of_block(layout, block->name) : nullptr) {
		values["bytes"] = e->bytes;
		values["head"] =
			hex_text(image.subspan(e->first, std::min<size_t>(kHeadBytes, e->bytes)));
		return values;
	}
	const layout_field *year = field_with_unit(layout, key, "year");
	const layout_field *month = field_with_unit(layout, key, "month");
	const layout_field *day = field_with_unit(layout, key, "day");
	for (const layout_field &f : layout.fields) {
		if (key != f.key || &f == month || &f == day)
			continue;
		if (&f == year && month && day) {
			const auto y = uint8_t(stored_value(image, *year));
			const auto m = uint8_t(stored_value(image, *month));
			const auto d = uint8_t(stored_value(image, *day));
			values["date"] = date_text(y, m, d);
			warn_date(warnings, y, m, d);
			continue;
		}
		values[f.name] = field_report(image, layout, f, warnings);
	}
	return values;
}

const char *block_status(const block_state &state)
{
	if (state.valid())
		return "valid";
	if (!state.flag_set())
		return state.flag == 0 ? "empty" : "bad flag";
	return "checksum mismatch";
}

} // namespace

std::string date_text(uint8_t year, uint8_t month, uint8_t day)
{
	char text[32];
	snprintf(text, sizeof(text), "%04d-%02d-%02d", 2000 + year, month, day);
	return text;
}

json check_image(const module_desc &module, std::span<const uint8_t> image)
{
	const family_layout &layout = *module.layout;
	json report = { { "module", module.name }, { "kind", layout.title } };
	/* The keys no block seals stand beside the blocks, always decoded. */
	std::string_view previous;
	for (const layout_field &f : layout.fields) {
		if (f.key == previous || sealing_layout_block(layout, f.key))
			continue;
		previous = f.key;
		json warnings = json::array();
		json values = key_report(image, layout, nullptr, f.key, warnings);
		values["warnings"] = std::move(warnings);
		report[f.key] = std::move(values);
	}

	bool all_valid = true;
	json blocks = json::array();
	for (const layout_block &lb : layout.blocks) {
		const otp_block &b = lb.bytes;
		const block_state state = read_block_state(image, b);
		json block = { { "name", lb.name },
			       { "flag_offset", b.flag },
			       { "flag", state.flag },
			       { "present", state.flag_set() },
			       { "range", { b.first, b.last } },
			       { "checksum_offset", b.checksum },
			       { "checksum_stored", state.stored_checksum },
			       { "checksum_expected", state.computed_checksum },
			       { "checksum_ok", state.checksum_matches() },
			       { "status", block_status(state) } };
		all_valid = all_valid && state.valid();
		json warnings = json::array();
		/* Moved, not copied: the LSC and PDAF summaries are the bulk of a report. */
		block["values"] = state.flag_set()
					  ? key_report(image, layout, &lb, lb.field_key(), warnings)
					  : json::object();
		block["warnings"] = std::move(warnings);
		blocks.push_back(std::move(block));
	}
	report["blocks"] = std::move(blocks);
	report["valid"] = all_valid;
	return report;
}

} // namespace camhost
