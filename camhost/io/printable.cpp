// SPDX-License-Identifier: Apache-2.0
#include "camhost/io/printable.h"

#include <cstdint>

namespace camhost {

namespace {

// Makes raw bytes fit to show in three kinds of output. printable_text walks the text byte by byte
// and asks utf8_sequence how much it may copy unchanged; html_text works on that result, so
// control characters are already escapes when the entities go in. CSV fields take a separate path
// that keeps the raw bytes and adds only quoting and a leading apostrophe.
constexpr char kHex[] = "0123456789abcdef";

void append_hex_byte(std::string &out, uint8_t byte)
{
	out += "\\x";
	out += kHex[byte >> 4];
	out += kHex[byte & 0xf];
}

/* Bytes of the well-formed UTF-8 sequence at text[at], or 0 (RFC 3629: no overlongs, no surrogates). */
size_t utf8_sequence(std::string_view text, size_t at)
{
	const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
	const uint8_t lead = byte(at);
	size_t length;
	uint8_t low = 0x80, high = 0xbf; /* the second byte's range */
	if (lead >= 0xc2 && lead <= 0xdf) {
		length = 2;
	} else if (lead >= 0xe0 && lead <= 0xef) {
		length = 3;
		// Second bytes below 0xa0 after 0xe0 would be overlong forms, and those above 0x9f after
		// 0xed surrogates: ed a0 80 gives 0 here, and printable_text then escapes its three bytes
		// one at a time.
		low = lead == 0xe0 ? 0xa0 : 0x80;
		high = lead == 0xed ? 0x9f : 0xbf;
	} else if (lead >= 0xf0 && lead <= 0xf4) {
		length = 4;
		low = lead == 0xf0 ? 0x90 : 0x80;
		high = lead == 0xf4 ? 0x8f : 0xbf;
	} else {
		return 0;
	}
	// Tested before the later bytes are read, so a sequence cut off by the end of the text counts
	// as malformed.
	if (text.size() - at < length)
		return 0;
	if (byte(at + 1) < low || byte(at + 1) > high)
		return 0;
	for (size_t i = 2; i < length; i++)
		if (byte(at + i) < 0x80 || byte(at + i) > 0xbf)
			return 0;
	return length;
}

} // namespace

std::string printable_text(std::string_view text)
{
	std::string out;
	out.reserve(text.size());
	for (size_t i = 0; i < text.size();) {
		const uint8_t c = static_cast<uint8_t>(text[i]);
		if (c >= 0x80) {
			const size_t n = utf8_sequence(text, i);
			if (n == 0) {
				append_hex_byte(out, c);
				i++;
			} else {
				out.append(text.substr(i, n));
				i += n;
			}
			continue;
		}
		i++;
		switch (c) {
		case '\n':
			out += "\\n";
			break;
		case '\r':
			out += "\\r";
			break;
		case '\t':
			out += "\\t";
			break;
		case '\\':
			out += "\\\\";
			break;
		default:
			if (c < 0x20 || c == 0x7f)
				append_hex_byte(out, c);
			else
				out += static_cast<char>(c);
		}
	}
	return out;
}

std::string html_text(std::string_view raw)
{
	std::string out;
	for (char c : printable_text(raw)) {
		switch (c) {
		case '&':
			out += "&amp;";
			break;
		case '<':
			out += "&lt;";
			break;
		case '>':
			out += "&gt;";
			break;
		case '"':
			out += "&quot;";
			break;
		default:
			out += c;
		}
	}
	return out;
}

void append_csv_field(std::string &out, std::string_view text)
{
	const bool formula = !text.empty() &&
			     std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
	const bool quoted = text.find_first_of(",\"\n\r") != std::string_view::npos;
	if (quoted)
		out += '"';
	if (formula)
		out += '\'';
	/* Each quote doubled; the text between them goes in whole. */
	for (size_t quote; (quote = text.find('"')) != std::string_view::npos;) {
		// The copy includes the quote found and the next line adds its twin, so a"b becomes a""b.
		out.append(text.data(), quote + 1);
		out += '"';
		text.remove_prefix(quote + 1);
	}
	out += text;
	if (quoted)
		out += '"';
}

std::string csv_text_field(std::string_view text)
{
	std::string field;
	append_csv_field(field, text);
	return field;
}

} // namespace camhost
