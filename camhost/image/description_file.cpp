// SPDX-License-Identifier: Apache-2.0
/*
 * Description file <-> image values. Reading: each key of the family, in
 * the description's order, gives its fields (a field that may be left out
 * is 0), its block's "flag" and "checksum"; the raw runs give the bytes no
 * field covers. Writing: the same keys from decoded values, raw runs from
 * the uncovered bytes. Grids may be read as a smooth surface, a side
 * file's bytes as a sequence or a seed; every other field is read as
 * describe writes it.
 */
#include "camhost/image/description_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include <fmt/format.h>

#include "model/codec.h"

namespace camhost {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

[[noreturn]] void fail(const std::string &where, const std::string &what)
{
	throw description_error(where + ": " + what);
}

void expect_object(const json &value, const std::string &where)
{
	if (!value.is_object())
		fail(where, "expected an object");
}

/* Rejects keys the format does not know, so that a typo is not silently ignored. */
void allow_keys(const json &object, const std::string &where, const std::vector<std::string> &keys)
{
	for (const auto &item : object.items())
		if (std::find(keys.begin(), keys.end(), item.key()) == keys.end())
			fail(where, fmt::format("unknown key \"{}\" (known: {})", item.key(),
						fmt::join(keys, ", ")));
}

std::string range_text(int64_t min, int64_t max)
{
	return std::to_string(min) + " to " + std::to_string(max);
}

/*
 * JSON keeps integers beyond int64 as unsigned and anything with a
 * fraction or an exponent as a double; each is checked in its own form, so
 * that 18446744073709551615 is not read as -1 and 1.5 is not cut to 1. The
 * number is echoed as the description wrote it.
 */
int64_t integer(const json &value, const std::string &where, int64_t min, int64_t max)
{
	const std::string range = range_text(min, max);
	if (value.is_number_float()) {
		/* Beyond 2^53 every double is whole: too large, not fractional. */
		const double v = value.get<double>();
		if (v < double(min) || v > double(max))
			fail(where, value.dump() + " is outside " + range);
		fail(where,
		     value.dump() + " is not an integer (expected an integer from " + range + ")");
	}
	if (!value.is_number())
		fail(where, "expected an integer from " + range + ", found " + value.type_name());
	if ((value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX)) ||
	    value.get<int64_t>() < min || value.get<int64_t>() > max)
		fail(where, value.dump() + " is outside " + range);
	return value.get<int64_t>();
}

const json &member(const json &object, const char *key, const std::string &where)
{
	const auto it = object.find(key);
	if (it == object.end())
		fail(where, std::string("missing \"") + key + "\"");
	return *it;
}

/* A number, for a coefficient or a scaled value. */
double number(const json &value, const std::string &where)
{
	if (!value.is_number())
		fail(where, "expected a number, found " + std::string(value.type_name()));
	return value.get<double>();
}

/* An end of a scaled field's range cut to three places, without trailing zeros: "0", "63.999". */
std::string scaled_text(double value)
{
	char digits[32];
	snprintf(digits, sizeof(digits), "%.3f", std::floor(value * 1000.0) / 1000.0);
	std::string text = digits;
	text.erase(text.find_last_not_of('0') + 1);
	if (text.back() == '.')
		text.pop_back();
	return text;
}

/* One element as the file gives it: physical units, rounded to the nearest stored step. */
int32_t read_element(const layout_field &f, const json &value, const std::string &where)
{
	const stored_bounds range = stored_range(f.encoding);
	if (f.scale.divide == 1)
		return int32_t(
			integer(value, where, range.low + f.scale.add, range.high + f.scale.add) -
			f.scale.add);
	const double scaled =
		std::round((number(value, where) - double(f.scale.add)) * double(f.scale.divide));
	if (!(scaled >= double(range.low) && scaled <= double(range.high)))
		fail(where,
		     value.dump() + " is outside " +
			     scaled_text(double(range.low) / double(f.scale.divide)) + " to " +
			     scaled_text(double(range.high) / double(f.scale.divide)) + " (a " +
			     f.unit + " is stored x" + std::to_string(f.scale.divide) + " in " +
			     std::to_string(8 * encoding_bytes(f.encoding)) + " bits)");
	return int32_t(scaled);
}

/*
 * A grid read as a smooth surface around its centre point (row 6, column 8
 * of the 13 x 17 grids):
 *   centre + x * dx + y * dy + radial * t + quartic * t * t
 * with dx = (column - 8) / 8, dy = (row - 6) / 6 and t = (dx^2 + dy^2) / 2,
 * so t is 0 at the centre and 1 at the corners. Only basic arithmetic, so
 * every build computes the same grid.
 */
std::vector<int32_t> surface(const layout_field &f, const json &value, const std::string &where)
{
	allow_keys(value, where, { "centre", "radial", "quartic", "x", "y" });
	auto coefficient = [&](const char *key) {
		return value.contains(key) ? number(value[key], where + "." + key) : 0.0;
	};
	const double centre = coefficient("centre");
	const double radial = coefficient("radial");
	const double quartic = coefficient("quartic");
	const double x = coefficient("x");
	const double y = coefficient("y");
	const int half_columns = (f.grid.columns - 1) / 2;
	const int half_rows = (f.grid.rows - 1) / 2;
	const int hc2 = half_columns * half_columns;
	const int hr2 = half_rows * half_rows;
	const stored_bounds range = stored_range(f.encoding);
	std::vector<int32_t> points(f.count);
	for (int row = 0; row < f.grid.rows; row++) {
		for (int column = 0; column < f.grid.columns; column++) {
			const int dc = column - half_columns;
			const int dr = row - half_rows;
			/* (dc/hc)^2 + (dr/hr)^2 over 2, as one division of integers */
			const double t =
				double(dc * dc * hr2 + dr * dr * hc2) / double(2 * hc2 * hr2);
			const double rounded =
				std::round(centre + x * (double(dc) / double(half_columns)) +
					   y * (double(dr) / double(half_rows)) + radial * t +
					   quartic * (t * t));
			if (!(rounded >= double(range.low) && rounded <= double(range.high)))
				fail(where, "surface leaves " + range_text(range.low, range.high) +
						    " at row " + std::to_string(row) + ", column " +
						    std::to_string(column));
			points[size_t(row) * f.grid.columns + size_t(column)] = int32_t(rounded);
		}
	}
	return points;
}

/* What one value of a list is called in messages. */
const char *element_noun(const layout_field &f)
{
	return f.encoding == field_encoding::be16	   ? "words"
	       : f.encoding == field_encoding::be16_signed ? "signed 16-bit values"
							   : "bytes";
}

std::vector<int32_t> read_list(const layout_field &f, const json &value, const std::string &where)
{
	if (f.grid.columns) {
		if (value.is_object())
			return surface(f, value, where);
		if (!value.is_array())
			fail(where, "expected " + std::to_string(f.count) +
					    " values or a surface {centre, radial, quartic, x, y}");
		if (value.size() != f.count)
			fail(where, "expected " + std::to_string(f.count) + " values, found " +
					    std::to_string(value.size()));
	}
	const bool prefix = f.given == field_given::prefix;
	if (!value.is_array() || (prefix ? value.size() > f.count : value.size() != f.count))
		fail(where, std::string("expected ") + (prefix ? "up to " : "") +
				    std::to_string(f.count) + " " + element_noun(f));
	std::vector<int32_t> stored(f.count, 0);
	for (size_t i = 0; i < value.size(); i++)
		stored[i] = read_element(f, value[i], where + "[" + std::to_string(i) + "]");
	return stored;
}

/* The side file a field's bytes are, when they are one (frame/layout_types.h: layout_export). */
const layout_export *export_of_field(const family_layout &layout, const layout_field &f)
{
	for (const layout_export &e : layout.exports)
		if (e.first == f.offset && e.bytes == f.count &&
		    f.encoding == field_encoding::bytes)
			return &e;
	return nullptr;
}

/* Besides the field's own list, a side file's bytes may be given as one of these. */
constexpr const char *kGenerated[] = { "sequence", "seed" };

/*
 * A side file's bytes, generated: an arithmetic sequence {start, step}
 * modulo 256, or a pseudo-random stream from a seed.
 */
std::vector<int32_t> generated_bytes(const json &block, const std::string &key, size_t length)
{
	std::vector<int32_t> data(length);
	if (block.contains("sequence")) {
		const std::string where = key + ".sequence";
		const json &sequence = block["sequence"];
		expect_object(sequence, where);
		allow_keys(sequence, where, { "start", "step" });
		const int64_t start =
			integer(member(sequence, "start", where), where + ".start", 0, 255);
		const int64_t step = sequence.contains("step")
					     ? integer(sequence["step"], where + ".step", -255, 255)
					     : 1;
		for (size_t i = 0; i < length; i++)
			data[i] = int32_t((start + step * int64_t(i)) & 0xff);
		return data;
	}
	uint32_t state = uint32_t(integer(block["seed"], key + ".seed", 0, 4294967295LL));
	for (size_t i = 0; i < length; i++) {
		state = state * 1103515245u + 12345u;
		data[i] = int32_t((state >> 16) & 0xff);
	}
	return data;
}

/* The rear identity is the only key outside every block (rear/layout.h). */
constexpr char kUnsealedKey[] = "the rear module identity";

key_values read_key(const family_layout &layout, std::string_view key_name, const json &block)
{
	const std::string key(key_name);
	key_values k = blank_key(layout, key_name);
	expect_object(block, key);
	json fields = block;
	for (const char *seal : { "flag", "checksum" }) {
		if (!fields.contains(seal))
			continue;
		if (!k.seal)
			fail(key, std::string("\"") + seal + "\": " + kUnsealedKey +
					  " has no flag or checksum byte");
		const uint8_t value = uint8_t(integer(fields[seal], key + "." + seal, 0, 255));
		if (seal[0] == 'f')
			k.flag = value;
		else
			k.checksum = value;
		fields.erase(seal);
	}
	std::vector<std::string> known;
	const char *generated =
		nullptr; /* the form a side file's bytes are given in, if generated */
	for (const field_values &v : k.fields) {
		const layout_field &f = *v.field;
		known.push_back(f.name);
		if (!export_of_field(layout, f) || fields.contains(f.name))
			continue;
		for (const char *form : kGenerated)
			if (!generated && fields.contains(form))
				generated = form;
		if (!generated)
			fail(key,
			     std::string("expected \"") + f.name + "\", \"sequence\" or \"seed\"");
		known.back() = generated;
	}
	allow_keys(fields, key, known);
	for (field_values &v : k.fields) {
		const layout_field &f = *v.field;
		const std::string where = key + "." + f.name;
		if (generated && export_of_field(layout, f)) {
			v.stored = generated_bytes(fields, key, f.count);
			continue;
		}
		if (!fields.contains(f.name)) {
			if (f.given == field_given::always)
				member(fields, f.name, key);
			continue;
		}
		const json &value = fields[f.name];
		v.stored = f.count == 1 ? std::vector<int32_t>{ read_element(f, value, where) }
					: read_list(f, value, where);
	}
	return k;
}

/* "ff00a5..." -> bytes. */
std::vector<uint8_t> hex_data(const json &value, const std::string &where)
{
	if (!value.is_string() || value.get<std::string>().empty())
		fail(where, "expected a string of hex digit pairs");
	const std::string &text = value.get_ref<const std::string &>();
	if (text.size() % 2)
		fail(where, "expected pairs of hex digits, found " + std::to_string(text.size()) +
				    " digits");
	std::vector<uint8_t> data(text.size() / 2);
	for (size_t i = 0; i < data.size(); i++) {
		const char *pair = text.data() + 2 * i;
		/* from_chars stops at the first character that is no hex digit */
		const char *end = std::from_chars(pair, pair + 2, data[i], 16).ptr;
		if (end != pair + 2)
			fail(where, std::string("expected a hex digit, found '") + *end +
					    "' at character " + std::to_string(end - text.data()));
	}
	return data;
}

/* Runs {offset, hex} or {offset, length, byte}; encode_image refuses one past the image. */
std::vector<raw_bytes> read_raw(const json &runs, uint32_t size)
{
	if (!runs.is_array())
		fail("raw", "expected a list of runs {offset, hex} or {offset, length, byte}");
	std::vector<raw_bytes> raw;
	for (size_t i = 0; i < runs.size(); i++) {
		const std::string where = "raw[" + std::to_string(i) + "]";
		const json &run = runs[i];
		expect_object(run, where);
		raw_bytes r;
		r.offset = uint32_t(
			integer(member(run, "offset", where), where + ".offset", 0, size - 1));
		if (run.contains("hex")) {
			allow_keys(run, where, { "offset", "hex" });
			r.bytes = hex_data(run["hex"], where + ".hex");
		} else if (run.contains("length") || run.contains("byte")) {
			allow_keys(run, where, { "offset", "length", "byte" });
			const int64_t length =
				integer(member(run, "length", where), where + ".length", 1, size);
			const int64_t byte =
				integer(member(run, "byte", where), where + ".byte", 0, 255);
			r.bytes.assign(size_t(length), uint8_t(byte));
		} else {
			fail(where, "expected \"hex\", or \"length\" and \"byte\"");
		}
		raw.push_back(std::move(r));
	}
	return raw;
}

/* Whose description it is comes first: another family's keys are no typo. */
void check_module(const module_desc &module, const json &description)
{
	if (!description.contains("module"))
		return;
	const json &name = description["module"];
	if (!name.is_string())
		fail("module", "expected a module name, found " + name.dump());
	const std::string named = name.get<std::string>();
	if (named == module.name)
		return;
	const module_desc *other = find_module(named);
	fail("module", "this is a description of " +
			       (other ? named + " (a " + other->layout->title + " module)"
				      : "\"" + named + "\", which is no known module") +
			       ", not of " + module.name);
}

/* Shorter runs of one byte stay inside hex runs. */
constexpr uint32_t kRepeatRun = 8;

/* Bytes [first, end) of run as a hex run, leading and trailing zeros left to the zeroed image. */
void add_hex_run(ordered_json &runs, const raw_bytes &run, size_t first, size_t end)
{
	while (first < end && run.bytes[first] == 0)
		first++;
	while (end > first && run.bytes[end - 1] == 0)
		end--;
	if (first < end)
		runs.push_back(
			{ { "offset", run.offset + first },
			  { "hex", hex_text(std::span(run.bytes).subspan(first, end - first)) } });
}

/*
 * Uncovered bytes as runs: a run of kRepeatRun or more equal bytes as
 * {offset, length, byte}, the rest as hex; zeros need no run, since the
 * builder starts from a zeroed image.
 */
void add_raw_runs(ordered_json &runs, const raw_bytes &run)
{
	const std::vector<uint8_t> &b = run.bytes;
	size_t hex_first = 0;
	for (size_t k = 0; k < b.size();) {
		size_t j = k;
		while (j < b.size() && b[j] == b[k])
			j++;
		if (j - k >= kRepeatRun) {
			add_hex_run(runs, run, hex_first, k);
			if (b[k] != 0)
				runs.push_back({ { "offset", run.offset + k },
						 { "length", j - k },
						 { "byte", b[k] } });
			hex_first = j;
		}
		k = j;
	}
	add_hex_run(runs, run, hex_first, b.size());
}

ordered_json integer_schema(int64_t low, int64_t high)
{
	return { { "type", "integer" }, { "minimum", low }, { "maximum", high } };
}

/* An element as read_element takes it: a scaled value is rounded, so half a step either side. */
ordered_json element_schema(const layout_field &f)
{
	const stored_bounds range = stored_range(f.encoding);
	if (f.scale.divide == 1)
		return integer_schema(range.low + f.scale.add, range.high + f.scale.add);
	const double divide = f.scale.divide;
	return { { "type", "number" },
		 { "exclusiveMinimum", (double(range.low) - 0.5) / divide + f.scale.add },
		 { "exclusiveMaximum", (double(range.high) + 0.5) / divide + f.scale.add } };
}

ordered_json field_schema(const layout_field &f)
{
	if (f.count == 1)
		return element_schema(f);
	ordered_json list = { { "type", "array" },
			      { "items", element_schema(f) },
			      { "minItems", f.given == field_given::prefix ? 0 : f.count },
			      { "maxItems", f.count } };
	if (!f.grid.columns)
		return list;
	ordered_json surface = { { "type", "object" }, { "additionalProperties", false } };
	for (const char *term : { "centre", "radial", "quartic", "x", "y" })
		surface["properties"][term] = { { "type", "number" } };
	return { { "anyOf", { list, surface } } };
}

ordered_json key_schema(const family_layout &layout, std::string_view key)
{
	const key_values blank = blank_key(layout, key);
	ordered_json schema = { { "type", "object" }, { "additionalProperties", false } };
	ordered_json &properties = schema["properties"];
	if (blank.seal) {
		properties["flag"] = integer_schema(0, 255);
		properties["checksum"] = integer_schema(0, 255);
	}
	ordered_json required = ordered_json::array();
	for (const field_values &v : blank.fields) {
		const layout_field &f = *v.field;
		properties[f.name] = field_schema(f);
		if (export_of_field(layout, f)) {
			properties["sequence"] = { { "type", "object" },
						   { "additionalProperties", false },
						   { "required", { "start" } },
						   { "properties",
						     { { "start", integer_schema(0, 255) },
						       { "step", integer_schema(-255, 255) } } } };
			properties["seed"] = integer_schema(0, 4294967295LL);
			schema["oneOf"] = { { { "required", { f.name } } },
					    { { "required", { "sequence" } } },
					    { { "required", { "seed" } } } };
		} else if (f.given == field_given::always) {
			required.push_back(f.name);
		}
	}
	if (!required.empty())
		schema["required"] = std::move(required);
	return schema;
}

ordered_json raw_schema(uint32_t size)
{
	const ordered_json offset = integer_schema(0, size - 1);
	ordered_json hex = {
		{ "type", "object" },
		{ "additionalProperties", false },
		{ "required", { "offset", "hex" } },
		{ "properties",
		  { { "offset", offset },
		    { "hex", { { "type", "string" }, { "pattern", "^([0-9a-fA-F]{2})+$" } } } } }
	};
	ordered_json repeat = { { "type", "object" },
				{ "additionalProperties", false },
				{ "required", { "offset", "length", "byte" } },
				{ "properties",
				  { { "offset", offset },
				    { "length", integer_schema(1, size) },
				    { "byte", integer_schema(0, 255) } } } };
	return { { "type", "array" }, { "items", { { "anyOf", { hex, repeat } } } } };
}

/* The modules of a family accept one schema: its keys, and the module key naming one of them. */
ordered_json family_schema(const family_layout &layout)
{
	ordered_json modules = ordered_json::array();
	for (const module_desc &m : all_modules())
		if (m.layout == &layout)
			modules.push_back(m.name);
	ordered_json schema = { { "title", std::string(layout.title) + " module" },
				{ "type", "object" },
				{ "additionalProperties", false } };
	ordered_json &properties = schema["properties"];
	properties["module"] = { { "enum", modules } };
	properties["comment"] = { { "type", "string" }, { "maxLength", kCommentBytes } };
	for (std::string_view key : description_keys(layout))
		properties[std::string(key)] = key_schema(layout, key);
	properties["raw"] = raw_schema(layout.image_bytes);
	return schema;
}

} // namespace

ordered_json description_schema()
{
	ordered_json families = ordered_json::array();
	for (const family_layout *layout : all_families())
		families.push_back(family_schema(*layout));
	ordered_json schema;
	schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
	schema["title"] = "camhost image description";
	schema["description"] =
		"An EEPROM image of one module, for camhost image MODULE --from FILE, as camhost "
		"describe writes it: one alternative per family, the module key naming its module";
	schema["anyOf"] = std::move(families);
	return schema;
}

ordered_json stored_json(const layout_field &f, int32_t stored)
{
	const double value = physical_value(f, stored);
	/* the scaled values are exact in a double and print as decimals that read back exactly */
	if (f.scale.divide != 1)
		return value;
	const int64_t whole = int64_t(stored) + f.scale.add;
	return whole >= 0 ? ordered_json(uint64_t(whole)) : ordered_json(whole);
}

ordered_json description_json(const module_desc &module, const image_values &values,
			      const std::string &comment)
{
	ordered_json description = { { "module", module.name } };
	if (!comment.empty())
		description["comment"] = comment;
	for (const key_values &k : values.keys) {
		ordered_json block = ordered_json::object();
		if (k.seal)
			block["flag"] = k.flag;
		for (const field_values &v : k.fields) {
			ordered_json list = ordered_json::array();
			for (int32_t s : v.stored)
				list.push_back(stored_json(*v.field, s));
			block[v.field->name] = v.field->count == 1 ? list[0] : std::move(list);
		}
		if (k.checksum)
			block["checksum"] = *k.checksum;
		description[std::string(k.key)] = std::move(block);
	}
	ordered_json runs = ordered_json::array();
	for (const raw_bytes &run : values.raw)
		add_raw_runs(runs, run);
	if (!runs.empty())
		description["raw"] = std::move(runs);
	return description;
}

image_values description_values(const module_desc &module, const json &description)
{
	const family_layout &layout = *module.layout;
	expect_object(description, "description");
	check_module(module, description);
	const std::vector<std::string_view> keys = description_keys(layout);
	std::vector<std::string> known = { "module", "comment" };
	known.insert(known.end(), keys.begin(), keys.end());
	known.push_back("raw");
	allow_keys(description, "description", known);

	image_values values;
	values.layout = &layout;
	for (std::string_view key : keys)
		if (description.contains(key))
			values.keys.push_back(read_key(layout, key, description[std::string(key)]));
	if (description.contains("raw"))
		values.raw = read_raw(description["raw"], layout.image_bytes);
	return values;
}

} // namespace camhost
