// SPDX-License-Identifier: Apache-2.0
/*
 * EEPROM dump -> JSON description, exactly. Every field of a block is read
 * at its offset in its family's description (rear_main/layout.h,
 * rear_aux/layout.h, front/layout.h) in the units the description uses;
 * each block keeps its flag byte as stored and, when it is not the one
 * computed over the range, its checksum byte. What no field covers goes
 * into raw runs. camhost/image/image_builder.cpp turns the result back into the
 * same bytes.
 */
#include "camhost/describe/describe.h"

#include <algorithm>
#include <cstdio>

#include "model/codec.h"
#include "model/families.h"

namespace camhost {

using nlohmann::ordered_json;

namespace {

enum class field_type {
	u8,
	u16,
	s16,   /* PDAF coefficients: two's complement */
	ratio, /* white balance: stored x1024, written as the exact quotient */
	year,  /* stored as year - 2000 */
};

using enum field_type;

/* How the description writes a field's stored value. */
constexpr field_type type_of(const layout_field &f)
{
	if (f.scale.divide != 1)
		return ratio;
	if (f.scale.add != 0)
		return year;
	switch (f.encoding) {
	case field_encoding::u8:
	case field_encoding::bytes:
		return u8;
	case field_encoding::be16:
		return u16;
	case field_encoding::be16_signed:
		break;
	}
	return s16;
}

/* Every stored value the description writes is one of these. */
constexpr bool describable(const family_layout &layout)
{
	for (const layout_field &f : layout.fields) {
		const bool plain = f.scale.divide == 1 && f.scale.add == 0;
		const bool as_ratio = f.scale.divide == 1024 && f.scale.add == 0 &&
				      f.encoding == field_encoding::be16;
		const bool as_year = f.scale.divide == 1 && f.scale.add == 2000 &&
				     f.encoding == field_encoding::u8;
		if (!plain && !as_ratio && !as_year)
			return false;
	}
	return true;
}

static_assert(every_family([](const family_layout &layout) { return describable(layout); }));

/* Shorter runs of one byte stay inside hex runs. */
constexpr uint32_t kRepeatRun = 8;
/* Opaque bytes shown per side in a difference line. */
constexpr size_t kDiffBytesShown = 16;

/* The OTP block whose flag and checksum seal a description key; nullptr for the rear identity. */
const otp_block *sealing_block(const family_layout &layout, std::string_view key)
{
	const layout_block *b = sealing_layout_block(layout, key);
	return b ? &b->bytes : nullptr;
}

/* The fields of the kind's blocks, in the description's order. */
std::span<const layout_field> fields_of(const family_layout &layout)
{
	return layout.fields;
}

uint32_t stored(std::span<const uint8_t> image, const layout_field &f, uint32_t i)
{
	const uint32_t offset = f.offset + i * f.stride;
	return encoding_bytes(f.encoding) == 1 ? image[offset] : be16(image, offset);
}

/* The stored integer in the description's unit; conversions written out. */
ordered_json value_of(field_type type, uint32_t raw)
{
	switch (type) {
	case u8:
	case u16:
		return raw;
	case s16:
		return raw >= 0x8000 ? int32_t(raw) - 0x10000 : int32_t(raw);
	case ratio:
		/* raw / 1024 is exact in a double and prints as a decimal that reads back exactly */
		return double(raw) / 1024.0;
	case year:
		return 2000 + raw;
	}
	return nullptr;
}

ordered_json field_value(std::span<const uint8_t> image, const layout_field &f)
{
	if (f.count == 1)
		return value_of(type_of(f), stored(image, f, 0));
	ordered_json list = ordered_json::array();
	for (uint32_t i = 0; i < f.count; i++)
		list.push_back(value_of(type_of(f), stored(image, f, i)));
	return list;
}

/* Marks the bytes of f in covered. */
void cover(std::vector<bool> &covered, const layout_field &f)
{
	for (uint32_t i = 0; i < f.count; i++)
		for (uint32_t k = 0; k < encoding_bytes(f.encoding); k++)
			covered[f.offset + i * f.stride + k] = true;
}

/* The bytes a block's fields, flag and checksum take. */
void cover_block(std::vector<bool> &covered, const family_layout &layout, std::string_view key)
{
	for (const layout_field &f : fields_of(layout))
		if (key == f.key)
			cover(covered, f);
	if (const otp_block *b = sealing_block(layout, key)) {
		covered[b->flag] = true;
		covered[b->checksum] = true;
	}
}

/* A block is described unless all its bytes are 0, as the builder leaves a block it is not given. */
bool block_present(std::span<const uint8_t> image, const family_layout &layout, std::string_view key)
{
	if (const otp_block *b = sealing_block(layout, key))
		return std::any_of(image.begin() + b->flag, image.begin() + b->checksum + 1,
				   [](uint8_t byte) { return byte != 0; });
	for (const layout_field &f : fields_of(layout))
		if (key == f.key)
			for (uint32_t i = 0; i < f.count; i++)
				if (stored(image, f, i) != 0)
					return true;
	return false;
}

std::string hex_text(std::span<const uint8_t> bytes, const char *separator = "")
{
	std::string text;
	char digits[3];
	for (size_t i = 0; i < bytes.size(); i++) {
		if (i && *separator)
			text += separator;
		snprintf(digits, sizeof(digits), "%02x", bytes[i]);
		text += digits;
	}
	return text;
}

/* Bytes [first, end) as a hex run, leading and trailing zeros left to the zeroed image. */
void add_hex_run(ordered_json &runs, std::span<const uint8_t> image, size_t first, size_t end)
{
	while (first < end && image[first] == 0)
		first++;
	while (end > first && image[end - 1] == 0)
		end--;
	if (first < end)
		runs.push_back({ { "offset", first },
				 { "hex", hex_text(image.subspan(first, end - first)) } });
}

/*
 * Uncovered bytes [first, end) as runs: a run of kRepeatRun or more equal
 * bytes as {offset, length, byte}, the rest as hex; zeros need no run,
 * since the builder starts from a zeroed image.
 */
void add_raw_runs(ordered_json &runs, std::span<const uint8_t> image, size_t first, size_t end)
{
	size_t hex_first = first;
	size_t k = first;
	while (k < end) {
		size_t j = k;
		while (j < end && image[j] == image[k])
			j++;
		if (j - k >= kRepeatRun) {
			add_hex_run(runs, image, hex_first, k);
			if (image[k] != 0)
				runs.push_back({ { "offset", k }, { "length", j - k }, { "byte", image[k] } });
			hex_first = j;
		}
		k = j;
	}
	add_hex_run(runs, image, hex_first, end);
}

ordered_json raw_runs(std::span<const uint8_t> image, const std::vector<bool> &covered)
{
	ordered_json runs = ordered_json::array();
	size_t k = 0;
	while (k < image.size()) {
		if (covered[k]) {
			k++;
			continue;
		}
		size_t end = k;
		while (end < image.size() && !covered[end])
			end++;
		add_raw_runs(runs, image, k, end);
		k = end;
	}
	return runs;
}

/* The description's block keys of a kind, in order. */
std::vector<const char *> block_keys(const family_layout &layout)
{
	std::vector<const char *> keys;
	for (const layout_field &f : fields_of(layout))
		if (keys.empty() || std::string_view(keys.back()) != f.key)
			keys.push_back(f.key);
	return keys;
}

ordered_json describe_block(std::span<const uint8_t> image, const family_layout &layout, std::string_view key)
{
	const otp_block *b = sealing_block(layout, key);
	ordered_json block = ordered_json::object();
	if (b)
		block["flag"] = image[b->flag];
	for (const layout_field &f : fields_of(layout))
		if (key == f.key)
			block[f.name] = field_value(image, f);
	if (b) {
		const uint8_t computed = block_checksum(image, *b);
		if (image[b->checksum] != computed)
			block["checksum"] = image[b->checksum];
	}
	return block;
}

/* Layout of description_text. */
void put_text(std::string &out, const ordered_json &value, size_t indent);

void put_list(std::string &out, const ordered_json &list, size_t indent)
{
	const bool scalars = std::none_of(list.begin(), list.end(),
					  [](const ordered_json &v) { return v.is_structured(); });
	const size_t per_line = !scalars			  ? 1
				: list.size() == kGridPoints ? kGridColumns
							      : 16;
	if (scalars && list.size() <= per_line) {
		out += '[';
		for (size_t i = 0; i < list.size(); i++) {
			if (i)
				out += ", ";
			put_text(out, list[i], indent + 2);
		}
		out += ']';
		return;
	}
	const std::string inner(indent + 2, ' ');
	out += "[\n" + inner;
	for (size_t i = 0; i < list.size(); i++) {
		if (i)
			out += i % per_line ? ", " : ",\n" + inner;
		put_text(out, list[i], indent + 2);
	}
	out += "\n" + std::string(indent, ' ') + "]";
}

void put_object(std::string &out, const ordered_json &object, size_t indent)
{
	const bool one_line = std::none_of(object.begin(), object.end(),
					   [](const ordered_json &v) { return v.is_structured(); });
	const std::string inner(indent + 2, ' ');
	out += one_line ? "{" : "{\n" + inner;
	bool first = true;
	for (const auto &item : object.items()) {
		if (!first)
			out += one_line ? ", " : ",\n" + inner;
		first = false;
		out += ordered_json(item.key()).dump() + ": ";
		put_text(out, item.value(), indent + 2);
	}
	out += one_line ? "}" : "\n" + std::string(indent, ' ') + "}";
}

void put_text(std::string &out, const ordered_json &value, size_t indent)
{
	if (value.is_number_unsigned())
		out += std::to_string(value.get<uint64_t>());
	else if (value.is_number_integer())
		out += std::to_string(value.get<int64_t>());
	else if (value.is_object() && !value.empty())
		put_object(out, value, indent);
	else if (value.is_array() && !value.empty())
		put_list(out, value, indent);
	else
		out += value.dump();
}

/* One difference line; listed by where its field starts, then by list index. */
struct difference {
	uint32_t offset;
	uint32_t index;
	std::string text;
};

std::string value_text(field_type type, uint32_t raw)
{
	const std::string text = value_of(type, raw).dump();
	return type == ratio ? text + " (" + std::to_string(raw) + ")" : text;
}

/* "name[i..j]: aa bb -> cc dd" for a stretch of opaque bytes. */
std::string bytes_line(const std::string &name, std::span<const uint8_t> a,
		       std::span<const uint8_t> b)
{
	const size_t count = a.size();
	const size_t shown = std::min(count, kDiffBytesShown);
	const std::string more = count > shown ? " ..." : "";
	return name + ": " + hex_text(a.first(shown), " ") + more + " -> " +
	       hex_text(b.first(shown), " ") + more;
}

std::string index_text(size_t first, size_t count)
{
	return count == 1 ? std::to_string(first)
			  : std::to_string(first) + ".." + std::to_string(first + count - 1);
}

void diff_field(std::vector<difference> &out, const layout_field &f, std::span<const uint8_t> a,
		std::span<const uint8_t> b)
{
	const std::string name = std::string(f.key) + "." + f.name;
	if (f.count == 1) {
		if (stored(a, f, 0) != stored(b, f, 0))
			out.push_back({ f.offset, 0, name + ": " + value_text(type_of(f), stored(a, f, 0)) +
							  " -> " + value_text(type_of(f), stored(b, f, 0)) });
		return;
	}
	if (type_of(f) == u8) { /* opaque bytes, contiguous: one line per differing stretch */
		for (uint32_t i = 0; i < f.count;) {
			if (stored(a, f, i) == stored(b, f, i)) {
				i++;
				continue;
			}
			uint32_t end = i;
			while (end < f.count && stored(a, f, end) != stored(b, f, end))
				end++;
			out.push_back({ f.offset, i,
					bytes_line(name + "[" + index_text(i, end - i) + "]",
						   a.subspan(f.offset + i, end - i),
						   b.subspan(f.offset + i, end - i)) });
			i = end;
		}
		return;
	}
	for (uint32_t i = 0; i < f.count; i++) {
		if (stored(a, f, i) == stored(b, f, i))
			continue;
		std::string where = name + "[" + std::to_string(i) + "]";
		if (f.grid.columns)
			where += " (row " + std::to_string(i / f.grid.columns) + ", column " +
				 std::to_string(i % f.grid.columns) + ")";
		out.push_back({ f.offset, i,
				where + ": " + value_text(type_of(f), stored(a, f, i)) + " -> " +
					value_text(type_of(f), stored(b, f, i)) });
	}
}

} // namespace

ordered_json describe_image(const module_desc &module, std::span<const uint8_t> image,
			    const std::string &comment)
{
	const family_layout &layout = *module.layout;
	ordered_json description = { { "module", module.name } };
	if (!comment.empty())
		description["comment"] = comment;
	std::vector<bool> covered(image.size());
	for (const char *key : block_keys(layout)) {
		if (!block_present(image, layout, key))
			continue;
		description[key] = describe_block(image, layout, key);
		cover_block(covered, layout, key);
	}
	ordered_json runs = raw_runs(image, covered);
	if (!runs.empty())
		description["raw"] = std::move(runs);
	return description;
}

std::string description_text(const ordered_json &description)
{
	std::string text;
	put_text(text, description, 0);
	return text + "\n";
}

std::vector<std::string> diff_images(const module_desc &module, std::span<const uint8_t> a,
				      std::span<const uint8_t> b)
{
	const family_layout &layout = *module.layout;
	std::vector<difference> found;
	std::vector<bool> covered(a.size());
	for (const layout_field &f : fields_of(layout))
		diff_field(found, f, a, b);
	for (const char *key : block_keys(layout)) {
		cover_block(covered, layout, key);
		const otp_block *block = sealing_block(layout, key);
		if (!block)
			continue;
		for (const auto &[what, offset] :
		     { std::pair{ "flag", block->flag }, std::pair{ "checksum", block->checksum } })
			if (a[offset] != b[offset])
				found.push_back({ offset, 0, std::string(key) + "." + what + ": " +
								  std::to_string(a[offset]) + " -> " +
								  std::to_string(b[offset]) });
	}
	for (size_t k = 0; k < a.size();) {
		if (covered[k] || a[k] == b[k]) {
			k++;
			continue;
		}
		size_t end = k;
		while (end < a.size() && !covered[end] && a[end] != b[end])
			end++;
		found.push_back({ uint32_t(k), 0, bytes_line((end - k == 1 ? "byte " : "bytes ") +
								  index_text(k, end - k),
							  a.subspan(k, end - k),
							  b.subspan(k, end - k)) });
		k = end;
	}
	std::stable_sort(found.begin(), found.end(),
			 [](const difference &x, const difference &y) {
				 return x.offset != y.offset ? x.offset < y.offset : x.index < y.index;
			 });
	std::vector<std::string> lines;
	for (difference &d : found)
		lines.push_back(std::move(d.text));
	return lines;
}

} // namespace camhost
