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

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace camhost {

/* s in quotes; bytes that are not UTF-8 become U+FFFD, control characters \n, \t, ... or \u00XX. */
void append_json_string(std::string &out, std::string_view s);

/* "k": for a member's key. */
void append_json_key(std::string &out, std::string_view k);

/* Room a number's text may take: a double's, the longest. */
inline constexpr size_t kNumberChars = 32;

/* The shortest text that reads back as v ("0.5", "2.0", "1e-05"); null when v is not finite. */
char *json_number_at(char *at, double v); /* at has room for kNumberChars; returns the end */
void append_json_number(std::string &out, double v);

template <std::integral T>
requires(!std::same_as<T, bool>) char *json_number_at(char *at, T v)
{
	return std::to_chars(at, at + kNumberChars, v).ptr;
}

template <std::integral T>
requires(!std::same_as<T, bool>) void append_json_number(std::string &out, T v)
{
	char text[kNumberChars];
	out.append(text, size_t(json_number_at(text, v) - text));
}

/*
 * JSON text of bounded length built in a buffer of its own and handed
 * over in one piece: the values a report writes by the hundred (grid
 * summaries, arrays of stored values), spared a string append each.
 * The caller keeps within room().
 */
class json_chars
{
public:
	size_t room() const { return size_t(std::end(text_) - end_); }
	std::string_view text() const { return { text_, size_t(end_ - text_) }; }
	void clear() { end_ = text_; }

	json_chars &put(char c)
	{
		*end_++ = c;
		return *this;
	}
	json_chars &put(std::string_view s)
	{
		end_ = std::copy(s.begin(), s.end(), end_);
		return *this;
	}
	template <typename T> json_chars &number(T v)
	{
		end_ = json_number_at(end_, v);
		return *this;
	}

private:
	char text_[512];
	char *end_ = text_;
};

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

	/* A key already written as JSON text, colon included: "name": */
	void raw_key(std::string_view text)
	{
		separate();
		out_ += text;
		after_key_ = true;
	}

	void string(std::string_view s)
	{
		separate();
		append_json_string(out_, s);
	}

	template <typename T>
	requires(std::integral<T> && !std::same_as<T, bool>) || std::floating_point<T> void number(
									T v)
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

	/* A value written as JSON text in pieces: raw_begin(), then raw_more() for each. */
	void raw_begin() { separate(); }
	void raw_more(std::string_view text) { out_ += text; }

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

/*
 * One value of a json_writer written as text through a json_chars, the
 * pieces handed to the writer whenever the buffer may not hold the next:
 * room_for(n) before writing at most n bytes; flush() at the end.
 */
class json_text_run
{
public:
	explicit json_text_run(json_writer &w) : w_(w) { w_.raw_begin(); }

	json_chars &room_for(size_t n)
	{
		if (t_.room() < n)
			flush();
		return t_;
	}
	/* Text of any length, as it is. */
	void text(std::string_view s)
	{
		if (s.size() > t_.room()) {
			flush();
			w_.raw_more(s);
		} else {
			t_.put(s);
		}
	}
	void flush()
	{
		w_.raw_more(t_.text());
		t_.clear();
	}

private:
	json_writer &w_;
	json_chars t_;
};

} // namespace camhost
