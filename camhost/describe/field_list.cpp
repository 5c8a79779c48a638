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
// A sum modulo 255 is 0 to 254, so adding 1 gives 1 to 255: a checksum byte of 0 is out of range.
constexpr field_range kChecksumRange = { .kind = range_kind::valid, .low = 1, .high = 255 };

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
	// Zero columns marks a field that is no grid; the key stays in the output, as null.
	if (!grid.columns)
		return nullptr;
	return { { "columns", grid.columns },
		 { "rows", grid.rows },
		 { "channels", grid.channels } };
}

/* block is the OTP block that seals the field; nullptr for the rear identity. */
ordered_json listed(const std::string &name, const char *block, const layout_field &f)
{
	// Size is the bytes of one element, not of the whole field. Both arms of the block choice are
	// wrapped as JSON so that they share a type.
	return { { "name", name },
		 { "block", block ? ordered_json(block) : ordered_json(nullptr) },
		 { "offset", f.offset },
		 { "size", encoding_bytes(f.encoding) },
		 { "count", f.count },
		 { "stride", f.stride },
		 { "encoding", encoding_name(f.encoding) },
		 { "unit", f.unit },
		 { "meaning", f.meaning },
		 { "scale", { { "divide", f.scale.divide }, { "add", f.scale.add } } },
		 { "range", range_json(f.range) },
		 { "grid", grid_json(f.grid) } };
}

/* A block's flag or checksum byte, listed as a one-byte field of the block's key. */
ordered_json seal_byte(std::string_view key, const layout_block &b, bool flag)
{
	// The string must outlive f, which only points into it; listed() copies the text into the
	// JSON.
	const std::string meaning = flag ? "1: the block is present"
					 : "sum of bytes " + std::to_string(b.bytes.first) + ".." +
						    std::to_string(b.bytes.last) +
						    ", modulo 255, plus 1";
	// Key and name can stay null because listed() takes the name as an argument and does not read
	// them from f.
	const layout_field f = { .key = nullptr,
				 .name = nullptr,
				 .offset = flag ? b.bytes.flag : b.bytes.checksum,
				 .encoding = field_encoding::u8,
				 .meaning = meaning.c_str(),
				 .unit = flag ? "flag" : "checksum",
				 .range = flag ? kFlagRange : kChecksumRange };
	ordered_json item = listed(std::string(key) + (flag ? ".flag" : ".checksum"), b.name, f);
	if (!flag)
		item["covers"] = { b.bytes.first, b.bytes.last };
	return item;
}

/* "%g": 0.2, 4, 2000. */
std::string number_text(double value)
{
	char text[32];
	// Six significant digits: 65535 prints whole, 1234567 would print as 1.23457e+06. The JSON
	// list keeps the full value.
	snprintf(text, sizeof(text), "%g", value);
	return text;
}

std::string range_text(const ordered_json &range)
{
	if (range.is_null())
		return "-";
	return number_text(range["low"]) + " to " + number_text(range["high"]) + " (" +
	       range["kind"].get<std::string>() + ")";
}

} // namespace

// One pass that adds the seal bytes wherever the key changes: keys awb, awb, lsc give awb.flag,
// two fields, awb.checksum, then lsc.flag. Fields of one key must be adjacent, or their block's
// seal bytes would be listed twice.
ordered_json fields_json(const family_layout &layout)
{
	ordered_json list = ordered_json::array();
	const layout_block *open = nullptr; /* the block whose fields are being listed */
	std::string_view key;
	for (const layout_field &f : layout.fields) {
		if (f.key != key) {
			// Close the previous block before key and open move on, since both still describe it
			// here.
			if (open)
				list.push_back(seal_byte(key, *open, false));
			key = f.key;
			open = sealing_layout_block(layout, key);
			if (open)
				list.push_back(seal_byte(key, *open, true));
		}
		list.push_back(
			listed(std::string(f.key) + "." + f.name, open ? open->name : nullptr, f));
	}
	// No key change follows the last field, so its block is closed here.
	if (open)
		list.push_back(seal_byte(key, *open, false));
	return list;
}

// Takes its rows from fields_json, so both forms share content and order. Widths need every row
// first, hence two passes.
std::string fields_text(const family_layout &layout)
{
	using row = std::array<std::string, 8>;
	std::vector<row> rows = { { "name", "block", "offset", "size", "count", "encoding", "unit",
				    "range" } };
	// Numbers go through dump(); strings are converted instead, as dump() would keep their quotes.
	for (const ordered_json &f : fields_json(layout))
		rows.push_back({ f["name"], f["block"].is_null() ? "-" : f["block"],
				 f["offset"].dump(), f["size"].dump(), f["count"].dump(),
				 f["encoding"], f["unit"], range_text(f["range"]) });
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
			// The width is the column's maximum, header included, so this subtraction cannot wrap:
			// width 6 and "12" give four spaces.
			const std::string pad(width[c] - r[c].size(), ' ');
			if (c)
				line += "  ";
			line += kNumber[c] ? pad + r[c] : r[c] + pad;
		}
		// Padding of the left-aligned last column would otherwise leave trailing spaces.
		while (!line.empty() && line.back() == ' ')
			line.pop_back();
		text += line + '\n';
	}
	return text;
}

} // namespace camhost
