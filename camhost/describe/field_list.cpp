// SPDX-License-Identifier: Apache-2.0
#include "camhost/describe/field_list.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace camhost {

using nlohmann::ordered_json;

namespace {

/* A flag byte must hold 1; a checksum byte is a sum modulo 255, plus 1 (frame/otp.h). */
constexpr field_range kFlagRange = { .kind = range_kind::valid, .low = 1, .high = 1 };
constexpr field_range kChecksumRange = { .kind = range_kind::valid, .low = 1, .high = 255 };

listed_field seal_byte(std::string_view key, const layout_block &b, bool flag)
{
	listed_field f{};
	f.name = std::string(key) + (flag ? ".flag" : ".checksum");
	f.block = b.name;
	f.offset = flag ? b.bytes.flag : b.bytes.checksum;
	f.size = 1;
	f.count = 1;
	f.encoding = field_encoding::u8;
	f.unit = flag ? "flag" : "checksum";
	f.meaning = flag ? "1: the block is present"
			 : "sum of bytes " + std::to_string(b.bytes.first) + ".." +
				    std::to_string(b.bytes.last) + ", modulo 255, plus 1";
	f.range = flag ? kFlagRange : kChecksumRange;
	if (!flag)
		f.covers = std::pair{ b.bytes.first, b.bytes.last };
	return f;
}

listed_field listed(const layout_field &f, const layout_block *seal)
{
	return { .name = std::string(f.key) + "." + f.name,
		 .block = seal ? seal->name : "",
		 .offset = f.offset,
		 .size = encoding_bytes(f.encoding),
		 .count = f.count,
		 .stride = f.stride,
		 .encoding = f.encoding,
		 .unit = f.unit,
		 .meaning = f.meaning,
		 .scale = f.scale,
		 .range = f.range,
		 .grid = f.grid,
		 .covers = std::nullopt };
}

/* "%g": 0.2, 4, 2000. */
std::string number_text(double value)
{
	char text[32];
	snprintf(text, sizeof(text), "%g", value);
	return text;
}

std::string range_text(const field_range &range)
{
	if (range.kind == range_kind::none)
		return "-";
	return number_text(range.low) + " to " + number_text(range.high) + " (" +
	       range_kind_name(range.kind) + ")";
}

ordered_json range_json(const field_range &range)
{
	if (range.kind == range_kind::none)
		return nullptr;
	return { { "kind", range_kind_name(range.kind) },
		 { "low", range.low },
		 { "high", range.high } };
}

ordered_json grid_json(const field_grid &grid)
{
	if (!grid.columns)
		return nullptr;
	return { { "columns", grid.columns },
		 { "rows", grid.rows },
		 { "channels", grid.channels } };
}

} // namespace

std::vector<listed_field> listed_fields(const family_layout &layout)
{
	std::vector<listed_field> list;
	const layout_block *open = nullptr; /* the block whose fields are being listed */
	std::string_view key;
	for (const layout_field &f : layout.fields) {
		if (f.key != key) {
			if (open)
				list.push_back(seal_byte(key, *open, false));
			key = f.key;
			open = sealing_layout_block(layout, key);
			if (open)
				list.push_back(seal_byte(key, *open, true));
		}
		list.push_back(listed(f, open));
	}
	if (open)
		list.push_back(seal_byte(key, *open, false));
	return list;
}

std::string fields_text(const family_layout &layout)
{
	using row = std::array<std::string, 8>;
	std::vector<row> rows = { { "name", "block", "offset", "size", "count", "encoding", "unit",
				    "range" } };
	for (const listed_field &f : listed_fields(layout))
		rows.push_back({ f.name, f.block.empty() ? "-" : f.block, std::to_string(f.offset),
				 std::to_string(f.size), std::to_string(f.count),
				 encoding_name(f.encoding), f.unit, range_text(f.range) });
	/* Offset, size and count are right-aligned numbers; the rest left-aligned text. */
	constexpr std::array<bool, 8> kNumber = { false, false, true,  true,
						  true,	 false, false, false };
	std::array<size_t, 8> width{};
	for (const row &r : rows)
		for (size_t c = 0; c < r.size(); c++)
			width[c] = std::max(width[c], r[c].size());
	std::string text;
	for (const row &r : rows) {
		std::string line;
		for (size_t c = 0; c < r.size(); c++) {
			const std::string pad(width[c] - r[c].size(), ' ');
			if (c)
				line += "  ";
			line += kNumber[c] ? pad + r[c] : r[c] + pad;
		}
		while (!line.empty() && line.back() == ' ')
			line.pop_back();
		text += line + '\n';
	}
	return text;
}

ordered_json fields_json(const family_layout &layout)
{
	ordered_json list = ordered_json::array();
	for (const listed_field &f : listed_fields(layout)) {
		ordered_json item = { { "name", f.name },
				      { "block", f.block.empty() ? ordered_json(nullptr)
								 : ordered_json(f.block) },
				      { "offset", f.offset },
				      { "size", f.size },
				      { "count", f.count },
				      { "stride", f.stride },
				      { "encoding", encoding_name(f.encoding) },
				      { "unit", f.unit },
				      { "meaning", f.meaning },
				      { "scale",
					{ { "divide", f.scale.divide }, { "add", f.scale.add } } },
				      { "range", range_json(f.range) },
				      { "grid", grid_json(f.grid) } };
		if (f.covers)
			item["covers"] = { f.covers->first, f.covers->second };
		list.push_back(std::move(item));
	}
	return list;
}

} // namespace camhost
