/* SPDX-License-Identifier: Apache-2.0 */
/*
 * JSON text written straight into a string, for the reports written once
 * per dump (check's report, the lot's record), where building an
 * nlohmann::json tree costs more than the screening. The text is what
 * nlohmann's dump(-1, ' ', false, error_handler_t::replace) writes for the
 * same values: numbers in its digits, strings escaped as it escapes them.
 * The writer does not sort: the caller writes an object's members in
 * nlohmann's order (by the bytes of their keys), as the tree would hold them.
 */
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace camhost {

/* s in quotes; bytes that are not UTF-8 become U+FFFD, control characters \n, \t, ... or \u00XX. */
void append_json_string(std::string &out, std::string_view s);

/* "k": for a member's key. */
void append_json_key(std::string &out, std::string_view k);

/* The shortest text that reads back as v ("0.5", "2.0", "1e-05"); null when v is not finite. */
void append_json_number(std::string &out, double v);

template <std::integral T>
	requires(!std::same_as<T, bool>)
void append_json_number(std::string &out, T v)
{
	char text[24];
	const char *end = std::to_chars(text, text + sizeof(text), v).ptr;
	out.append(text, size_t(end - text));
}

/*
 * Values, arrays and objects in the order they are written, with the
 * commas between them. After key() comes the member's value.
 */
class json_writer
{
public:
	explicit json_writer(std::string &out) : out_(out) {}

	void begin_object() { open('{'); }
	void end_object() { close('}'); }
	void begin_array() { open('['); }
	void end_array() { close(']'); }

	void key(std::string_view k)
	{
		separate();
		append_json_key(out_, k);
		after_key_ = true;
	}

	void string(std::string_view s)
	{
		separate();
		append_json_string(out_, s);
	}

	template <typename T>
		requires(std::integral<T> && !std::same_as<T, bool>) || std::floating_point<T>
	void number(T v)
	{
		separate();
		if constexpr (std::floating_point<T>)
			append_json_number(out_, double(v));
		else
			append_json_number(out_, v);
	}

	void boolean(bool b)
	{
		separate();
		out_ += b ? "true" : "false";
	}

	void null()
	{
		separate();
		out_ += "null";
	}

	/* A value already written as JSON text. */
	void raw(std::string_view text)
	{
		separate();
		out_ += text;
	}

private:
	/* A comma before every element but a container's first, and none after a key. */
	void separate()
	{
		if (after_key_)
			after_key_ = false;
		else if (!first_)
			out_ += ',';
		first_ = false;
	}

	void open(char c)
	{
		separate();
		out_ += c;
		first_ = true;
	}

	/* The closed container is an element of its parent, so the next one takes a comma. */
	void close(char c)
	{
		out_ += c;
		first_ = false;
	}

	std::string &out_;
	bool first_ = true;
	bool after_key_ = false;
};

} // namespace camhost
