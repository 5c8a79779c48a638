// SPDX-License-Identifier: Apache-2.0
/*
 * EEPROM dump -> JSON description, exactly: the dump's decoded values
 * (model/image_values.h) written as the description file
 * (camhost/image/description_file.cpp), which camhost image turns back into
 * the same bytes. And the field by field difference of two dumps.
 */
#include "camhost/describe/describe.h"

#include <algorithm>
#include <cstdio>

#include "camhost/image/description_file.h"
#include "model/codec.h"
#include "model/image_values.h"

namespace camhost {

using nlohmann::ordered_json;

namespace {

/* Opaque bytes shown per side in a difference line. */
constexpr size_t kDiffBytesShown = 16;

/* Layout of description_text. */
void put_text(std::string &out, const ordered_json &value, size_t indent);

void put_list(std::string &out, const ordered_json &list, size_t indent)
{
	const bool scalars = std::none_of(list.begin(), list.end(),
					  [](const ordered_json &v) { return v.is_structured(); });
	const size_t per_line = !scalars ? 1 : list.size() == kGridPoints ? kGridColumns : 16;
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

/* The value as the description writes it, and a scaled value's stored integer: "0.625 (640)". */
std::string value_text(const layout_field &f, int32_t stored)
{
	const std::string text = stored_json(f, stored).dump();
	return f.scale.divide != 1 ? text + " (" + std::to_string(stored) + ")" : text;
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
	const auto stored = [&f](std::span<const uint8_t> image, uint32_t i) {
		return stored_value(image, f, i);
	};
	if (f.count == 1) {
		if (stored(a, 0) != stored(b, 0))
			out.push_back({ f.offset, 0,
					name + ": " + value_text(f, stored(a, 0)) + " -> " +
						value_text(f, stored(b, 0)) });
		return;
	}
	if (encoding_bytes(f.encoding) ==
	    1) { /* opaque bytes, contiguous: one line per differing stretch */
		for (uint32_t i = 0; i < f.count;) {
			if (stored(a, i) == stored(b, i)) {
				i++;
				continue;
			}
			uint32_t end = i;
			while (end < f.count && stored(a, end) != stored(b, end))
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
		if (stored(a, i) == stored(b, i))
			continue;
		std::string where = name + "[" + std::to_string(i) + "]";
		if (f.grid.columns)
			where += " (row " + std::to_string(i / f.grid.columns) + ", column " +
				 std::to_string(i % f.grid.columns) + ")";
		out.push_back({ f.offset, i,
				where + ": " + value_text(f, stored(a, i)) + " -> " +
					value_text(f, stored(b, i)) });
	}
}

} // namespace

ordered_json describe_image(const module_desc &module, std::span<const uint8_t> image,
			    const std::string &comment)
{
	return description_json(module, decode_image(*module.layout, image), comment);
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
	/* every key described, so that what no field covers is the raw bytes of both */
	std::vector<bool> covered(a.size());
	for (const layout_field &f : layout.fields) {
		diff_field(found, f, a, b);
		for (uint32_t i = 0; i < f.count; i++)
			for (uint32_t k = 0; k < encoding_bytes(f.encoding); k++)
				covered[element_offset(f, i) + k] = true;
	}
	for (const layout_block &block : layout.blocks) {
		const std::string key(block.field_key());
		for (const auto &[what, offset] :
		     { std::pair{ "flag", block.bytes.flag },
		       std::pair{ "checksum", block.bytes.checksum } }) {
			covered[offset] = true;
			if (a[offset] != b[offset])
				found.push_back({ offset, 0,
						  key + "." + what + ": " +
							  std::to_string(a[offset]) + " -> " +
							  std::to_string(b[offset]) });
		}
	}
	for (size_t k = 0; k < a.size();) {
		if (covered[k] || a[k] == b[k]) {
			k++;
			continue;
		}
		size_t end = k;
		while (end < a.size() && !covered[end] && a[end] != b[end])
			end++;
		found.push_back(
			{ uint32_t(k), 0,
			  bytes_line((end - k == 1 ? "byte " : "bytes ") + index_text(k, end - k),
				     a.subspan(k, end - k), b.subspan(k, end - k)) });
		k = end;
	}
	std::stable_sort(found.begin(), found.end(), [](const difference &x, const difference &y) {
		return x.offset != y.offset ? x.offset < y.offset : x.index < y.index;
	});
	std::vector<std::string> lines;
	for (difference &d : found)
		lines.push_back(std::move(d.text));
	return lines;
}

} // namespace camhost
