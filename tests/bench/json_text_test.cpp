// SPDX-License-Identifier: Apache-2.0
/*
 * The JSON text writer (camhost/io/json_text.h) against the text
 * nlohmann-json's dump writes for the same value, which the reports kept
 * before the writer: strings, numbers, and the commas of nested values.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "camhost/io/json_text.h"

namespace {

using nlohmann::json;

// Takes any value json converts from, so the tests pass a std::string, a double or a parsed
// document straight in.
std::string dumped(const json &value)
{
	return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string string_text(std::string_view s)
{
	std::string out;
	camhost::append_json_string(out, s);
	return out;
}

std::string number_text(double v)
{
	std::string out;
	camhost::append_json_number(out, v);
	return out;
}

// The texts are std::string rather than char pointers so that a zero byte can be part of a case;
// what only labels a failure.
struct StringCase {
	const char *what;
	std::string in;
	std::string out;
};

TEST(JsonText, EscapesStringsAsNlohmannDoes)
{
	// Bad UTF-8 gives one U+FFFD (ef bf bd) per rejected piece, not per byte: the cut f0 9f 93
	// becomes a single one, while e0 80 80 fails at its second byte and becomes three. The byte
	// that breaks a sequence is read afresh, so a quote there is still escaped.
	const StringCase cases[] = {
		{ "plain", "abc 123", "\"abc 123\"" },
		{ "empty", "", "\"\"" },
		{ "quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\"" },
		{ "short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"" },
		{ "other controls as \\u00XX", std::string("\x01\x1f", 2) + std::string(1, '\0'),
		  "\"\\u0001\\u001f\\u0000\"" },
		{ "DEL as it is", "\x7f", "\"\x7f\"" },
		{ "two, three and four bytes kept", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xb7",
		  "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xb7\"" },
		{ "lone continuation", "a\x80z", "\"a\xef\xbf\xbdz\"" },
		{ "bytes never in UTF-8", "\xc0\xc1\xf5\xff",
		  "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"" },
		{ "overlong three bytes: lead, then each continuation", "\xe0\x80\x80",
		  "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"" },
		{ "surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"" },
		{ "above U+10FFFF", "\xf4\x90\x80\x80",
		  "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"" },
		{ "cut sequence, then ASCII read again",
		  "\xe2\x82"
		  "A",
		  "\"\xef\xbf\xbd"
		  "A\"" },
		{ "cut sequence, then a quote read again", "\xe2\"", "\"\xef\xbf\xbd\\\"\"" },
		{ "cut sequence at the end", "x\xf0\x9f\x93", "\"x\xef\xbf\xbd\"" },
		{ "lead after a cut lead", "\xc3\xc3\xa9", "\"\xef\xbf\xbd\xc3\xa9\"" },
	};
	for (const StringCase &c : cases) {
		EXPECT_EQ(string_text(c.in), c.out) << c.what;
		// The literal above pins the text itself; this comparison shows whether nlohmann-json
		// agrees with it.
		EXPECT_EQ(string_text(c.in), dumped(c.in)) << c.what;
	}
}

/* Short strings of bytes drawn mostly from where UTF-8 is decided. */
TEST(JsonText, RandomBytesAsNlohmannEscapesThem)
{
	// Besides ASCII that needs escaping, these are edges of the lead and continuation ranges:
	// 0x8f/0x90 and 0x9f/0xa0 are where the second byte after f4, f0, ed or e0 turns valid or
	// invalid.
	static constexpr uint8_t kBytes[] = { 'a',  '"',  '\\', '\n', 0x01, 0x1f, 0x7f, 0x80, 0x8f,
					      0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc2, 0xdf, 0xe0, 0xe1,
					      0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf4, 0xf5, 0xff };
	// A fixed seed makes a failure repeat on the next run.
	std::mt19937 random(7);
	for (int n = 0; n < 20000; n++) {
		// Lengths run from 0 to 8, enough for two four-byte sequences.
		std::string s(random() % 9, ' ');
		for (char &c : s)
			c = char(random() % 4 == 0 ? random() % 256
						   : kBytes[random() % sizeof(kBytes)]);
		// The message lists the bytes as numbers, since s itself may not be printable UTF-8.
		ASSERT_EQ(string_text(s), dumped(s))
			<< json(std::vector<uint8_t>(s.begin(), s.end()));
	}
}

TEST(JsonText, WritesNumbersAsNlohmannDoes)
{
	// The fixed form holds from 0.0001 up to below 10^15; 1e-05 and 1e+15 are the first values
	// past either end. Whole values keep ".0", zero keeps its sign, and NaN and the infinities
	// become null.
	const struct {
		double v;
		const char *text;
	} cases[] = {
		{ 2.0, "2.0" },
		{ -2.0, "-2.0" },
		{ 1000.0, "1000.0" },
		{ 999999999999999.0, "999999999999999.0" },
		{ 0.0, "0.0" },
		{ -0.0, "-0.0" },
		{ 0.599609375, "0.599609375" },
		{ 0.1, "0.1" },
		{ 1.0 / 3.0, "0.3333333333333333" },
		{ 1e-5, "1e-05" },
		{ 0.0001, "0.0001" },
		{ 100000.0, "100000.0" },
		{ 1e15, "1e+15" },
		{ 123456789012345.0, "123456789012345.0" },
		{ 1234567890123456.0, "1.234567890123456e+15" },
		{ 123456789012345680.0, "1.2345678901234568e+17" },
		{ -1.5e-300, "-1.5e-300" },
		{ std::numeric_limits<double>::quiet_NaN(), "null" },
		{ std::numeric_limits<double>::infinity(), "null" },
		{ -std::numeric_limits<double>::infinity(), "null" },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(number_text(c.v), c.text) << c.text;
		EXPECT_EQ(number_text(c.v), dumped(c.v)) << c.text;
	}
	std::mt19937_64 random(11);
	for (int n = 0; n < 20000; n++) {
		uint64_t bits = random();
		double v;
		// Raw bit patterns reach subnormals, huge exponents and, about once in 2048 draws, NaN or
		// infinity.
		memcpy(&v, &bits, sizeof v);
		ASSERT_EQ(number_text(v), dumped(v)) << bits;
		const double ratio =
			double(int32_t(random() % 200000) - 100000) / double(1 + random() % 4096);
		// The numerator is made signed before 100000 is taken off, so it spans -100000 to 99999;
		// the divisor starts at 1 and cannot be zero.
		ASSERT_EQ(number_text(ratio), dumped(ratio)) << ratio;
		/* Whole numbers on both sides of 10^15, where the exponent form begins. */
		const double whole =
			double(int64_t(random() % 4000000000000000) - 2000000000000000);
		// These stay below 2^53 in magnitude, so the conversion to double is exact.
		ASSERT_EQ(number_text(whole), dumped(whole)) << whole;
	}
}

TEST(JsonText, WritesIntegersOfEveryWidth)
{
	std::string out;
	camhost::json_writer w(out);
	w.begin_array();
	// A uint8_t must come out as digits, not as a character.
	w.number(uint8_t(255));
	w.number(int32_t(-1));
	// The lowest int64_t has no positive counterpart, so a writer cannot simply negate it.
	w.number(std::numeric_limits<int64_t>::min());
	w.number(std::numeric_limits<uint64_t>::max());
	w.number(0.5f);
	w.end_array();
	EXPECT_EQ(out, "[255,-1,-9223372036854775808,18446744073709551615,0.5]");
	// The parser keeps 64-bit integers whole, so the round trip would show a lost digit.
	EXPECT_EQ(out, dumped(json::parse(out)));
}

/* Commas between elements and members at every depth, none after a key or an opening. */
TEST(JsonText, NestedValuesTakeTheirCommas)
{
	std::string out;
	camhost::json_writer w(out);
	w.begin_object();
	w.key("a");
	w.begin_array();
	w.number(1);
	w.begin_object();
	w.key("b");
	w.begin_array();
	w.end_array();
	// The comma before "c" depends on the object remembering its first member after the empty
	// array inside it has closed.
	w.key("c");
	w.begin_object();
	w.end_object();
	w.end_object();
	w.begin_array();
	w.end_array();
	w.string("s");
	w.end_array();
	w.key("d");
	w.null();
	w.key("e");
	w.boolean(true);
	w.key("f");
	w.boolean(false);
	w.end_object();
	EXPECT_EQ(out, R"({"a":[1,{"b":[],"c":{}},[],"s"],"d":null,"e":true,"f":false})");
}

} // namespace
