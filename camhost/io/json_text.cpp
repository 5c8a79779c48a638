// SPDX-License-Identifier: Apache-2.0
#include "camhost/io/json_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace camhost {

namespace {

/* The replacement character U+FFFD in UTF-8. */
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

/*
 * The bytes of the UTF-8 sequence at s[i] when it is well formed, else
 * how many bytes to replace by one U+FFFD: its lead and the continuation
 * bytes that fit before the first that does not (that byte begins the
 * next sequence) or before the end of s. Well formed is Unicode's table
 * 3-7: no overlong forms, no surrogates, nothing above U+10FFFF.
 */
struct utf8_sequence {
	size_t bytes;
	bool well_formed;
};

utf8_sequence sequence_at(std::string_view s, size_t i)
{
	const auto lead = uint8_t(s[i]);
	size_t length = 0;
	uint8_t low = 0x80, high = 0xBF; /* the second byte's range */
	if (lead >= 0xC2 && lead <= 0xDF) {
		length = 2;
	} else if (lead >= 0xE0 && lead <= 0xEF) {
		length = 3;
		low = lead == 0xE0 ? 0xA0 : 0x80;
		high = lead == 0xED ? 0x9F : 0xBF;
	} else if (lead >= 0xF0 && lead <= 0xF4) {
		length = 4;
		low = lead == 0xF0 ? 0x90 : 0x80;
		high = lead == 0xF4 ? 0x8F : 0xBF;
	} else {
		return { 1, false };
	}
	for (size_t k = 1; k < length; k++) {
		if (s.size() - i <= k)
			return { k, false };
		const auto b = uint8_t(s[i + k]);
		if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF))
			return { k, false };
	}
	return { length, true };
}

/* The escape of an ASCII character JSON does not take as it is, or nothing. */
std::string_view short_escape(char c)
{
	switch (c) {
	case '"':
		return "\\\"";
	case '\\':
		return "\\\\";
	case '\b':
		return "\\b";
	case '\f':
		return "\\f";
	case '\n':
		return "\\n";
	case '\r':
		return "\\r";
	case '\t':
		return "\\t";
	default:
		return {};
	}
}

/* The bytes JSON takes as they are: printable ASCII but the quote and the backslash. */
constexpr std::array<bool, 256> kPlain = [] {
	std::array<bool, 256> plain{};
	for (unsigned b = 0x20; b < 0x80; b++)
		plain[b] = b != '"' && b != '\\';
	return plain;
}();

bool plain_ascii(char c)
{
	return kPlain[uint8_t(c)];
}

} // namespace

void append_json_string(std::string &out, std::string_view s)
{
	out += '"';
	size_t i = 0;
	while (i < s.size()) {
		size_t run = i;
		while (run < s.size() && plain_ascii(s[run]))
			run++;
		out.append(s.data() + i, run - i);
		i = run;
		if (i == s.size())
			break;
		const auto b = uint8_t(s[i]);
		if (b < 0x80) {
			const std::string_view escape = short_escape(s[i]);
			if (!escape.empty()) {
				out += escape;
			} else {
				static constexpr char kHex[] = "0123456789abcdef";
				out += "\\u00";
				out += kHex[b >> 4];
				out += kHex[b & 0xF];
			}
			i++;
			continue;
		}
		const utf8_sequence seq = sequence_at(s, i);
		if (seq.well_formed)
			out.append(s.data() + i, seq.bytes);
		else
			out += kReplacement;
		i += seq.bytes;
	}
	out += '"';
}

void append_json_key(std::string &out, std::string_view k)
{
	/* Keys are names: most need no escape, and go in with one append. */
	if (std::all_of(k.begin(), k.end(), plain_ascii)) {
		((out += '"') += k) += "\":";
		return;
	}
	append_json_string(out, k);
	out += ':';
}

char *json_number_at(char *at, double v)
{
	if (!std::isfinite(v))
		return std::copy_n("null", 4, at);
	/*
	 * A whole number below 10^15 is its own shortest digits, which Grisu2
	 * finds too (the double's neighbours are closer than 1), and nlohmann
	 * writes it without an exponent and with ".0". Most of a lot's values
	 * are codes and counts: this spares them Grisu2.
	 */
	if (v != 0 && std::fabs(v) < 1e15 && std::trunc(v) == v)
		return std::copy_n(".0", 2, json_number_at(at, static_cast<int64_t>(v)));
	/*
	 * nlohmann's own digits (Grisu2 and its layout), so that the text is
	 * its dump's. A lot writes each of a dump's fractions twice, in its
	 * record and in its CSV row: the thread remembers the last few texts.
	 */
	struct remembered {
		uint64_t bits = 0;
		uint8_t length = 0; /* 0: nothing remembered here */
		char text[kNumberChars];
	};
	thread_local std::array<remembered, 16> recent;
	const auto bits = std::bit_cast<uint64_t>(v);
	/*
	 * Fibonacci hashing, the product's top 4 bits for the 16 places:
	 * binary fractions (ratios of 1024) differ only in their high bits.
	 */
	static_assert(std::tuple_size_v<decltype(recent)> == 16);
	remembered &r = recent[(bits * 0x9e3779b97f4a7c15u) >> 60];
	if (r.length && r.bits == bits)
		return std::copy_n(r.text, r.length, at);
	char *end = nlohmann::detail::to_chars(at, at + kNumberChars, v);
	r.bits = bits;
	r.length = uint8_t(end - at);
	std::copy(at, end, r.text);
	return end;
}

void append_json_number(std::string &out, double v)
{
	char text[kNumberChars];
	out.append(text, size_t(json_number_at(text, v) - text));
}

} // namespace camhost
