/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Explains every block of an EEPROM image from the family's description:
 * flag, stored and expected checksum, decoded values and plausibility
 * warnings. No plug-in is involved.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "camhost/io/json_text.h"
#include "model/codec.h"
#include "model/grid_stats.h"
#include "model/modules.h"

namespace camhost {

/* A scaled field: the stored integer and the value it stands for. */
struct scaled_reading {
	int32_t raw = 0;
	double value = 0;
};

/*
 * One of a key's values: a stored integer (or a side file's size), a
 * scaled field, a field of several elements, a grid as its summary, or a
 * text (opaque bytes or a side file's head in hex, a date).
 */
using check_value = std::variant<int64_t, scaled_reading, std::vector<int32_t>, grid_stats<int32_t>,
				 std::string>;

struct named_value {
	std::string_view name; /* the field's name, or "date", "bytes", "head" */
	check_value value;
};

/* A key's values, sorted by name as the report's JSON objects are. */
using check_values = std::vector<named_value>;

/* A key no block seals: its values and warnings stand beside the blocks. */
struct key_check {
	std::string_view key;
	check_values values;
	std::vector<std::string> warnings;
};

struct block_check {
	const layout_block *block;
	block_state state;
	check_values values; /* none when the block's flag is not set */
	std::vector<std::string> warnings;
};

/* One entry per block in OTP order, and the keys no block seals (the module identity). */
struct check_report {
	const module_desc *module;
	std::vector<key_check> keys;
	std::vector<block_check> blocks;
	bool valid; /* every block's flag is 1 and its checksum matches */
};

/* The image must hold at least the family's image_bytes. */
check_report check_image(const module_desc &module, std::span<const uint8_t> image);

/*
 * The report as JSON, the one writer of it: camhost check --json, the
 * block verdicts of camhost run and the "check" of each lot record.
 */
void write_check_report(json_writer &w, const check_report &report);
std::string check_report_text(const check_report &report);
/* The same report parsed, for the text report and --json's indented form. */
nlohmann::json check_report_json(const check_report &report);

/* A grid summary's object: centre, corners, falloff, max, min, min_at (column, row). */
template <typename T> void write_grid_summary(json_writer &w, const grid_stats<T> &s)
{
	w.begin_object();
	w.key("centre");
	w.number(s.centre);
	w.key("corners");
	w.begin_array();
	for (T c : s.corners)
		w.number(c);
	w.end_array();
	w.key("falloff");
	w.number(s.falloff);
	w.key("max");
	w.number(s.max);
	w.key("min");
	w.number(s.min);
	w.key("min_at");
	w.begin_object();
	w.key("column");
	w.number(s.min_column);
	w.key("row");
	w.number(s.min_row);
	w.end_object();
	w.end_object();
}

/* "2019-06-15" from the OTP's year - 2000, month and day. */
std::string date_text(uint8_t year, uint8_t month, uint8_t day);

} // namespace camhost
