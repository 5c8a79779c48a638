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
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

/* A manufacturing date no calendar has: month 183, or 31 April. */
void warn_date(warning_list &warnings, uint8_t year, uint8_t month, uint8_t day)
{
	const std::string date = "manufacturing date " + date_text(year, month, day) + ": ";
	if (month < 1 || month > 12) {
		warnings.push_back(date + "month " + std::to_string(month) + " is outside 1 to 12");
		return;
	}
	const unsigned last = days_in_month(2000 + year, month);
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

void write_warnings(json_writer &w, const warning_list &warnings)
{
	w.begin_array();
	for (const std::string &text : warnings)
		w.string(text);
	w.end_array();
}

/* A field's stored values as a JSON array. */
void put_stored_array(json_text_run &v, std::span<const uint8_t> image, const layout_field &f)
{
	v.room_for(1).put('[');
	for (uint32_t i = 0; i < f.count; i++) {
		json_chars &t = v.room_for(kNumberChars + 1);
		(i ? t.put(',') : t).number(stored_value(image, f, i));
	}
	v.room_for(1).put(']');
}

std::string warnings_text(const warning_list &warnings)
{
	std::string text;
	json_writer w(text);
	write_warnings(w, warnings);
	return text;
}

/* Room a member of a key's values takes beyond its key, but for a grid, an array, bytes or warnings. */
constexpr size_t kScalarChars = 2 * kNumberChars + 32;
/* The longest key text a plan takes, so that a key and its scalar fit a json_chars. */
constexpr size_t kLongestKeyText = 128;

/* A JSON object's member text: "name": */
std::string key_text(std::string_view name)
{
	std::string text;
	append_json_key(text, name);
	return text;
}

} // namespace

std::string date_text(uint8_t year, uint8_t month, uint8_t day)
{
	/* month and day in at least two digits */
	auto two_digits = [](unsigned v) {
		return v < 10 ? "0" + std::to_string(v) : std::to_string(v);
	};
	return std::to_string(2000 + year) + "-" + two_digits(month) + "-" + two_digits(day);
}

check_plan::check_plan(const module_desc &module) : module_(&module)
{
	const family_layout &layout = *module.layout;
	/*
	 * A key's steps as its fields come, a field of the key at a time; the
	 * year, month and day are one date, at the year. Its members sorted by
	 * name, as an nlohmann object holds them: a second step of a name
	 * replaces the first.
	 */
	auto plan_key = [&](std::string_view key, const layout_block *block) {
		key_plan k{ .key = key,
			    .block = block,
			    .exported = block ? export_of_block(layout, block->name) : nullptr };
		if (block)
			render_block_texts(k);
		if (k.exported) {
			keys_.push_back(std::move(k));
			return;
		}
		const auto [year, month, day] = date_fields_of(layout, key);
		std::vector<std::pair<std::string_view, size_t>> names;
		const auto below = [](const auto &n, std::string_view v) { return n.first < v; };
		for (const layout_field &f : layout.fields) {
			if (!of_key(f, key) || &f == month || &f == day)
				continue;
			const bool date = &f == year && month && day;
			step s{ &f };
			if (date) {
				s.month = month;
				s.day = day;
			} else if (f.grid.columns) {
				s.grid = int(grid_ordinal(layout, f));
			}
			const std::string_view name = date ? "date" : f.name;
			const auto at = std::lower_bound(names.begin(), names.end(), name, below);
			if (at != names.end() && at->first == name)
				at->second = k.steps.size();
			else
				names.insert(at, { name, k.steps.size() });
			k.steps.push_back(s);
		}
		for (const auto &[name, at] : names) {
			k.members.push_back({ key_text(name), at });
			if (k.members.back().text.size() > kLongestKeyText)
				throw std::logic_error(
					"check report: field " + std::string(name) +
					": its name is too long for the report's buffer");
		}
		const auto w = std::lower_bound(names.begin(), names.end(), "warnings", below);
		k.warnings_at = size_t(w - names.begin());
		k.warnings_named = w != names.end() && w->first == "warnings";
		keys_.push_back(std::move(k));
	};
	/* The keys no block seals stand beside the blocks, always decoded. */
	std::string_view previous;
	for (const layout_field &f : layout.fields) {
		if (f.key == previous || sealing_layout_block(layout, f.key))
			continue;
		previous = f.key;
		plan_key(f.key, nullptr);
	}
	members_ = { { "blocks", kOwnMember },
		     { "kind", kOwnMember },
		     { "module", kOwnMember },
		     { "valid", kOwnMember } };
	for (size_t k = 0; k < keys_.size(); k++)
		members_.push_back({ keys_[k].key, k });
	std::stable_sort(members_.begin(), members_.end(),
			 [](const report_member &a, const report_member &b) {
				 return a.name < b.name;
			 });
	blocks_from_ = keys_.size();
	for (const layout_block &b : layout.blocks)
		plan_key(b.field_key(), &b);
}

void check_plan::render_block_texts(key_plan &k)
{
	const otp_block &bytes = k.block->bytes;
	json_writer checksum(k.checksum_text);
	checksum.key("checksum_offset");
	checksum.number(bytes.checksum);
	checksum.key("checksum_ok");
	json_writer name(k.name_text);
	name.key("flag_offset");
	name.number(bytes.flag);
	name.key("name");
	name.string(k.block->name);
	name.key("present");
	json_writer range(k.range_text);
	range.key("range");
	range.begin_array();
	range.number(bytes.first);
	range.number(bytes.last);
	range.end_array();
	range.key("status");
	/* The head's other members, numbers and words take less than 128 bytes. */
	if (k.checksum_text.size() + k.name_text.size() + k.range_text.size() + 128 >
	    json_chars().room())
		throw std::logic_error(std::string("check report: block ") + k.block->name +
				       ": its name is too long for the report's buffer");
}

void check_plan::write_key_values(json_writer &w, std::span<const uint8_t> image, const key_plan &k,
				  bool with_warnings, const grid_summaries &grids,
				  warning_list &warnings) const
{
	json_text_run v(w);
	if (k.exported) {
		v.room_for(kScalarChars).put(R"({"bytes":)").number(int64_t(k.exported->bytes));
		v.room_for(16).put(R"(,"head":")");
		v.text(hex_text(image.subspan(k.exported->first,
					      std::min<size_t>(kHeadBytes, k.exported->bytes))));
		v.room_for(2).put("\"}");
		v.flush();
		return;
	}
	/* The warnings first, in the description's order. */
	const family_layout &layout = *module_->layout;
	for (const step &st : k.steps) {
		const layout_field &f = *st.field;
		if (st.month) {
			warn_date(warnings, uint8_t(stored_value(image, f)),
				  uint8_t(stored_value(image, *st.month)),
				  uint8_t(stored_value(image, *st.day)));
			continue;
		}
		if (f.above)
			warn_order(warnings, image, layout, f);
		if (st.grid >= 0)
			warn_centre(warnings, f, grids[size_t(st.grid)]);
		else if (f.encoding != field_encoding::bytes && f.count == 1 && f.scale.divide != 1)
			warn_range(warnings, f, physical_value(image, f));
	}
	/* The values object as text, a member at a time: a member's key and a scalar fit the room. */
	v.room_for(1).put('{');
	bool first = true;
	auto member = [&](std::string_view key) -> json_chars & {
		json_chars &t = v.room_for(kLongestKeyText + kScalarChars);
		if (!first)
			t.put(',');
		first = false;
		return t.put(key);
	};
	for (size_t m = 0; m <= k.members.size(); m++) {
		if (with_warnings && m == k.warnings_at) {
			member(R"("warnings":)");
			v.text(warnings_text(warnings));
			if (k.warnings_named)
				continue;
		}
		if (m == k.members.size())
			break;
		const step &st = k.steps[k.members[m].step];
		const layout_field &f = *st.field;
		json_chars &t = member(k.members[m].text);
		if (st.month) {
			/* digits and dashes: nothing to escape */
			t.put('"').put(date_text(uint8_t(stored_value(image, f)),
						 uint8_t(stored_value(image, *st.month)),
						 uint8_t(stored_value(image, *st.day))));
			t.put('"');
		} else if (st.grid >= 0) {
			put_grid_summary(v.room_for(kGridSummaryChars), grids[size_t(st.grid)]);
		} else if (f.encoding == field_encoding::bytes) {
			t.put('"');
			v.text(hex_text(image.subspan(f.offset, f.count)));
			v.room_for(1).put('"');
		} else if (f.count > 1) {
			put_stored_array(v, image, f);
		} else if (const int32_t stored = stored_value(image, f); f.scale.divide == 1) {
			t.number(int64_t(stored));
		} else {
			t.put(R"({"raw":)").number(stored).put(R"(,"value":)");
			t.number(physical_value(f, stored)).put('}');
		}
	}
	v.room_for(1).put('}');
	v.flush();
}

void check_plan::write_block(json_writer &w, std::span<const uint8_t> image, const key_plan &k,
			     const block_state &state, const grid_summaries &grids) const
{
	/*
	 * The block's object opened and its members up to "values": written
	 * at once, as the text of one key: the writer's appends cost more
	 * than the bytes (render_block_texts keeps them within a json_chars).
	 */
	const auto truth = [](bool b) { return b ? std::string_view("true") : "false"; };
	json_chars head;
	head.put(R"({"checksum_expected":)").number(state.computed_checksum).put(',');
	head.put(k.checksum_text).put(truth(state.checksum_matches()));
	head.put(R"(,"checksum_stored":)").number(state.stored_checksum);
	head.put(R"(,"flag":)").number(state.flag).put(',').put(k.name_text);
	head.put(truth(state.flag_set())).put(',').put(k.range_text).put('"');
	head.put(block_status_name(status_of(state))).put(R"(","values":)");
	w.raw_key(head.text());
	/* A block whose flag is not set has no values, and so no warnings. */
	warning_list warnings;
	if (state.flag_set()) {
		write_key_values(w, image, k, false, grids, warnings);
	} else {
		w.begin_object();
		w.end_object();
	}
	w.raw_key(R"("warnings":)");
	write_warnings(w, warnings);
	w.end_object();
}

void check_plan::write(json_writer &w, std::span<const uint8_t> image) const
{
	const family_layout &layout = *module_->layout;
	std::vector<block_state> states(layout.blocks.size());
	for (size_t b = 0; b < states.size(); b++)
		states[b] = read_block_state(image, layout.blocks[b].bytes);
	grid_summaries grids;
	read_grid_summaries(image, layout, grids);
	write(w, image, states, grids);
}

void check_plan::write(json_writer &w, std::span<const uint8_t> image,
		       std::span<const block_state> states, const grid_summaries &grids) const
{
	const std::span<const key_plan> blocks(keys_.data() + blocks_from_,
					       keys_.size() - blocks_from_);
	const bool valid = std::all_of(states.begin(), states.end(),
				       [](const block_state &s) { return s.valid(); });
	w.begin_object();
	for (const report_member &m : members_) {
		w.key(m.name);
		if (m.key != kOwnMember) {
			warning_list warnings;
			write_key_values(w, image, keys_[m.key], true, grids, warnings);
		} else if (m.name == "blocks") {
			w.begin_array();
			for (size_t b = 0; b < blocks.size(); b++)
				write_block(w, image, blocks[b], states[b], grids);
			w.end_array();
		} else if (m.name == "kind") {
			w.string(module_->layout->title);
		} else if (m.name == "module") {
			w.string(module_->name);
		} else {
			w.boolean(valid);
		}
	}
	w.end_object();
}

std::string check_report_text(const module_desc &module, std::span<const uint8_t> image)
{
	std::string text;
	json_writer w(text);
	check_plan(module).write(w, image);
	return text;
}

nlohmann::json check_report_json(const module_desc &module, std::span<const uint8_t> image)
{
	return nlohmann::json::parse(check_report_text(module, image));
}

} // namespace camhost
