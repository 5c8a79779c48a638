// SPDX-License-Identifier: Apache-2.0
/*
 * EEPROM dump -> JSON description, exactly: the dump's decoded values
 * (model/image_values.h) written as the description file
 * (camhost/image/description_file.cpp), which camhost image turns back into
 * the same bytes. And the field by field difference of two dumps.
 */
#include "camhost/describe/describe.h"

#include <algorithm>
#include <map>

#include "camhost/image/description_file.h"
#include "model/codec.h"
#include "model/image_values.h"

namespace camhost {

using nlohmann::ordered_json;

namespace {

/* Opaque bytes shown per side in a difference line. */
constexpr size_t kDiffBytesShown = 16;

/* Layout of description_text: short objects and lists of numbers on one line, grids in rows. */
void put_text(std::string &out, const ordered_json &value, size_t indent)
{
	if (!value.is_structured() || value.empty()) {
		out += value.dump();
		return;
	}
	const bool object = value.is_object();
	const bool scalars = std::none_of(value.begin(), value.end(),
					  [](const ordered_json &v) { return v.is_structured(); });
	const size_t per_line = !scalars ? 1 : value.size() == kGridPoints ? kGridColumns : 16;
	const bool one_line = scalars && (object || value.size() <= per_line);
	const std::string inner(indent + 2, ' ');
	out += object ? '{' : '[';
	if (!one_line)
		out += "\n" + inner;
	size_t i = 0;
	for (const auto &item : value.items()) {
		if (i)
			out += one_line || i % per_line ? ", " : ",\n" + inner;
		if (object)
			out += ordered_json(item.key()).dump() + ": ";
		put_text(out, item.value(), indent + 2);
		i++;
	}
	if (!one_line)
		out += "\n" + std::string(indent, ' ');
	out += object ? '}' : ']';
}

/*
 * The difference lines by where their field starts, then by list index;
 * equal keys keep the order they were found in.
 */
using differences = std::multimap<std::pair<uint32_t, uint32_t>, std::string>;

/* The value as the description writes it, and a scaled value's stored integer: "0.625 (640)". */
std::string value_text(const layout_field &f, int32_t stored)
{
	const std::string text = stored_json(f, stored).dump();
	return f.scale.divide != 1 ? text + " (" + std::to_string(stored) + ")" : text;
}

/* "name[i..j]: aa bb -> cc dd" for the opaque bytes [first, first + count) of both. */
std::string bytes_line(const std::string &name, std::span<const uint8_t> a,
		       std::span<const uint8_t> b, size_t first, size_t count)
{
	const size_t shown = std::min(count, kDiffBytesShown);
	const std::string more = count > shown ? " ..." : "";
	return name + ": " + hex_text(a.subspan(first, shown), " ") + more + " -> " +
	       hex_text(b.subspan(first, shown), " ") + more;
}

std::string index_text(size_t first, size_t count)
{
	return count == 1 ? std::to_string(first)
			  : std::to_string(first) + ".." + std::to_string(first + count - 1);
}

/* Calls found(first, end) for each longest stretch [first, end) of [0, n) where differs holds. */
template <typename Differs, typename Found>
void each_stretch(size_t n, Differs differs, Found found)
{
	for (size_t k = 0; k < n; k++) {
		if (!differs(k))
			continue;
		size_t end = k + 1;
		while (end < n && differs(end))
			end++;
		found(k, end);
		k = end;
	}
}

void diff_field(differences &out, const layout_field &f, std::span<const uint8_t> a,
		std::span<const uint8_t> b)
{
	const std::string name = std::string(f.key) + "." + f.name;
	const auto differs = [&](size_t i) {
		return stored_value(a, f, uint32_t(i)) != stored_value(b, f, uint32_t(i));
	};
	if (f.count > 1 && encoding_bytes(f.encoding) == 1) {
		/* opaque bytes, contiguous: one line per differing stretch */
		each_stretch(f.count, differs, [&](size_t i, size_t end) {
			out.emplace(std::pair{ f.offset, uint32_t(i) },
				    bytes_line(name + "[" + index_text(i, end - i) + "]", a, b,
					       f.offset + i, end - i));
		});
		return;
	}
	for (uint32_t i = 0; i < f.count; i++) {
		if (!differs(i))
			continue;
		std::string where = f.count == 1 ? name : name + "[" + std::to_string(i) + "]";
		if (f.grid.columns)
			where += " (row " + std::to_string(i / f.grid.columns) + ", column " +
				 std::to_string(i % f.grid.columns) + ")";
		out.emplace(std::pair{ f.offset, i },
			    where + ": " + value_text(f, stored_value(a, f, i)) + " -> " +
				    value_text(f, stored_value(b, f, i)));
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
	differences found;
	/* every key described, so that what no field covers is the raw bytes of both */
	std::vector<bool> covered(a.size());
	for (const layout_field &f : layout.fields) {
		diff_field(found, f, a, b);
		for (uint32_t i = 0; i < f.count; i++)
			std::fill_n(covered.begin() + element_offset(f, i),
				    encoding_bytes(f.encoding), true);
	}
	for (const layout_block &block : layout.blocks) {
		const std::string key(block.field_key());
		for (const auto &[what, offset] :
		     { std::pair{ "flag", block.bytes.flag },
		       std::pair{ "checksum", block.bytes.checksum } }) {
			covered[offset] = true;
			if (a[offset] != b[offset])
				found.emplace(std::pair{ offset, 0u },
					      key + "." + what + ": " + std::to_string(a[offset]) +
						      " -> " + std::to_string(b[offset]));
		}
	}
	each_stretch(
		a.size(), [&](size_t k) { return !covered[k] && a[k] != b[k]; },
		[&](size_t k, size_t end) {
			const std::string name =
				(end - k == 1 ? "byte " : "bytes ") + index_text(k, end - k);
			found.emplace(std::pair{ uint32_t(k), 0u },
				      bytes_line(name, a, b, k, end - k));
		});
	std::vector<std::string> lines;
	for (auto &[at, line] : found)
		lines.push_back(std::move(line));
	return lines;
}

} // namespace camhost
