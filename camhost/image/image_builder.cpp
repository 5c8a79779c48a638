// SPDX-License-Identifier: Apache-2.0
/*
 * JSON description -> EEPROM image. Each block named in the description is
 * written at its documented offsets and sealed: flag byte 1, checksum byte
 * over its range, unless its "flag" or "checksum" key gives the byte. A
 * block the description leaves out stays empty (all zero, flag 0). Bytes
 * that no field names are 0 unless a raw run gives them.
 */
#include "camhost/image/image_builder.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "camhost/io/input_error.h"
#include "model/codec.h"
#include "model/family_maps.h"

namespace camhost {

using nlohmann::json;

namespace {

[[noreturn]] void fail(const std::string &where, const std::string &what)
{
	throw description_error(where + ": " + what);
}

void expect_object(const json &value, const std::string &where)
{
	if (!value.is_object())
		fail(where, "expected an object");
}

/* Free text, bounded so that a description stays small (docs/camhost.md); checked in the parse. */
constexpr size_t kCommentBytes = 4096;

void check_comment(const json &comment)
{
	if (!comment.is_string())
		fail("comment", "expected a string of at most " + std::to_string(kCommentBytes) +
					" bytes, found " + std::string(comment.type_name()));
	const size_t bytes = comment.get_ref<const std::string &>().size();
	if (bytes > kCommentBytes)
		fail("comment", "a string of " + std::to_string(bytes) + " bytes; at most " +
					std::to_string(kCommentBytes) + " are allowed");
}

/*
 * Follows the parser's events to refuse what the parsed document can no
 * longer show: a key given twice in one object, of which the parser keeps
 * the last, and a comment that is no string, refused at its first bracket
 * rather than after its contents are built.
 */
class description_reader
{
public:
	bool operator()(json::parse_event_t event, const json &parsed)
	{
		using event_t = json::parse_event_t;
		switch (event) {
		case event_t::object_start:
		case event_t::array_start: {
			const bool object = event == event_t::object_start;
			if (in_comment())
				check_comment(json(object ? json::value_t::object : json::value_t::array));
			frames_.push_back({ object, place_of_next(), {}, {}, 0 });
			break;
		}
		case event_t::key: {
			frame &f = frames_.back();
			f.key = parsed.get<std::string>();
			if (!f.keys.insert(f.key).second)
				throw description_error("duplicate key \"" + f.key + "\" " +
							(f.place.empty() ? "at the top level"
									 : "in \"" + f.place + "\""));
			break;
		}
		case event_t::value:
			if (in_comment())
				check_comment(parsed);
			element_done();
			break;
		case event_t::object_end:
		case event_t::array_end:
			frames_.pop_back();
			element_done();
			break;
		}
		return true;
	}

private:
	struct frame {
		bool object;
		std::string place; /* "awb", "lsc.r", "raw[2]"; empty at the top */
		std::set<std::string> keys;
		std::string key; /* the latest */
		size_t index;	 /* arrays: elements so far */
	};

	bool in_comment() const
	{
		return frames_.size() == 1 && frames_[0].object && frames_[0].key == "comment";
	}

	std::string place_of_next() const
	{
		if (frames_.empty())
			return "";
		const frame &f = frames_.back();
		if (!f.object)
			return f.place + "[" + std::to_string(f.index) + "]";
		return f.place.empty() ? f.key : f.place + "." + f.key;
	}

	void element_done()
	{
		if (!frames_.empty() && !frames_.back().object)
			frames_.back().index++;
	}

	std::vector<frame> frames_;
};

/* Rejects keys the format does not know, so that a typo is not silently ignored. */
void allow_keys(const json &object, const std::string &where, std::span<const char *const> keys)
{
	for (const auto &item : object.items()) {
		const std::string key = item.key();
		if (std::none_of(keys.begin(), keys.end(),
				 [&](const char *k) { return key == k; })) {
			std::string known;
			for (const char *k : keys)
				known += std::string(known.empty() ? "" : ", ") + k;
			fail(where, "unknown key \"" + key + "\" (known: " + known + ")");
		}
	}
}

void allow_keys(const json &object, const std::string &where,
		std::initializer_list<const char *> keys)
{
	allow_keys(object, where, std::span(keys.begin(), keys.size()));
}

/* A number as the description wrote it, for messages: 18446744073709551615, -1, 1.5. */
std::string number_text(const json &value)
{
	return value.dump();
}

std::string range_text(int64_t min, int64_t max)
{
	return std::to_string(min) + " to " + std::to_string(max);
}

/*
 * JSON keeps integers beyond int64 as unsigned and anything with a
 * fraction or an exponent as a double; each is checked in its own form, so
 * that 18446744073709551615 is not read as -1 and 1.5 is not cut to 1.
 */
int64_t integer(const json &value, const std::string &where, int64_t min, int64_t max)
{
	if (value.is_number_unsigned()) {
		const uint64_t u = value.get<uint64_t>();
		if (max < 0 || u > static_cast<uint64_t>(max) ||
		    (min > 0 && u < static_cast<uint64_t>(min)))
			fail(where, number_text(value) + " is outside " + range_text(min, max));
		return static_cast<int64_t>(u);
	}
	if (value.is_number_integer()) {
		const int64_t v = value.get<int64_t>();
		if (v < min || v > max)
			fail(where, number_text(value) + " is outside " + range_text(min, max));
		return v;
	}
	if (value.is_number_float()) {
		/* Beyond 2^53 every double is whole: too large, not fractional. */
		const double v = value.get<double>();
		if (v < double(min) || v > double(max))
			fail(where, number_text(value) + " is outside " + range_text(min, max));
		fail(where, number_text(value) + " is not an integer (expected an integer from " +
				    range_text(min, max) + ")");
	}
	fail(where, "expected an integer from " + range_text(min, max) + ", found " +
			    std::string(value.type_name()));
}

const json &member(const json &object, const char *key, const std::string &where)
{
	const auto it = object.find(key);
	if (it == object.end())
		fail(where, std::string("missing \"") + key + "\"");
	return *it;
}

uint16_t u16_member(const json &object, const char *key, const std::string &where)
{
	return static_cast<uint16_t>(
		integer(member(object, key, where), where + "." + key, 0, 65535));
}

uint16_t u16_member_or(const json &object, const char *key, const std::string &where,
		       uint16_t fallback)
{
	return object.contains(key) ? u16_member(object, key, where) : fallback;
}

/* A white-balance ratio, stored x1024 and rounded to the nearest step. */
uint16_t ratio_member(const json &object, const char *key, const std::string &where)
{
	const json &value = member(object, key, where);
	if (!value.is_number())
		fail(where + "." + key,
		     "expected a number, found " + std::string(value.type_name()));
	const double scaled = std::round(value.get<double>() * 1024.0);
	if (!(scaled >= 0.0 && scaled <= 65535.0))
		fail(where + "." + key, number_text(value) +
						" is outside 0 to 63.999 (a ratio is stored x1024 "
						"in 16 bits)");
	return static_cast<uint16_t>(scaled);
}

/*
 * A 13 x 17 grid: either 221 integers in row order, or a smooth surface
 * around the centre point (row 6, column 8):
 *   centre + x * dx + y * dy + radial * t + quartic * t * t
 * with dx = (column - 8) / 8, dy = (row - 6) / 6 and t = (dx^2 + dy^2) / 2,
 * so t is 0 at the centre and 1 at the corners. Only basic arithmetic, so
 * every build computes the same grid.
 */
std::vector<uint16_t> grid(const json &value, const std::string &where)
{
	std::vector<uint16_t> points(kGridPoints);
	if (value.is_array()) {
		if (value.size() != kGridPoints)
			fail(where, "expected " + std::to_string(kGridPoints) + " values, found " +
					    std::to_string(value.size()));
		for (unsigned i = 0; i < kGridPoints; i++)
			points[i] = static_cast<uint16_t>(
				integer(value[i], where + "[" + std::to_string(i) + "]", 0, 65535));
		return points;
	}
	if (!value.is_object())
		fail(where, "expected 221 values or a surface {centre, radial, quartic, x, y}");
	allow_keys(value, where, { "centre", "radial", "quartic", "x", "y" });
	auto coefficient = [&](const char *key) {
		if (!value.contains(key))
			return 0.0;
		if (!value[key].is_number())
			fail(where + "." + key,
			     "expected a number, found " + std::string(value[key].type_name()));
		return value[key].get<double>();
	};
	const double centre = coefficient("centre");
	const double radial = coefficient("radial");
	const double quartic = coefficient("quartic");
	const double x = coefficient("x");
	const double y = coefficient("y");
	for (unsigned row = 0; row < kGridRows; row++) {
		for (unsigned column = 0; column < kGridColumns; column++) {
			const int dc = int(column) - 8;
			const int dr = int(row) - 6;
			/* (dc/8)^2 + (dr/6)^2 over 2, as one division of integers */
			const double t = double(9 * dc * dc + 16 * dr * dr) / 1152.0;
			const double v = centre + x * (double(dc) / 8.0) + y * (double(dr) / 6.0) +
					 radial * t + quartic * (t * t);
			const double rounded = std::round(v);
			if (!(rounded >= 0.0 && rounded <= 65535.0))
				fail(where, "surface leaves 0 to 65535 at row " +
						    std::to_string(row) + ", column " +
						    std::to_string(column));
			points[row * kGridColumns + column] = static_cast<uint16_t>(rounded);
		}
	}
	return points;
}

/*
 * Opaque export data of a fixed length: explicit bytes, an arithmetic
 * sequence {start, step} modulo 256, or a pseudo-random stream from a seed.
 */
std::vector<uint8_t> export_data(const json &value, const std::string &where, size_t length)
{
	expect_object(value, where);
	std::vector<uint8_t> data(length);
	if (value.contains("bytes")) {
		allow_keys(value, where, { "bytes", "lead" });
		const json &bytes = value["bytes"];
		if (!bytes.is_array() || bytes.size() != length)
			fail(where + ".bytes", "expected " + std::to_string(length) + " bytes");
		for (size_t i = 0; i < length; i++)
			data[i] = static_cast<uint8_t>(integer(
				bytes[i], where + ".bytes[" + std::to_string(i) + "]", 0, 255));
	} else if (value.contains("sequence")) {
		allow_keys(value, where, { "sequence", "lead" });
		const json &sequence = value["sequence"];
		expect_object(sequence, where + ".sequence");
		allow_keys(sequence, where + ".sequence", { "start", "step" });
		const int64_t start = integer(member(sequence, "start", where + ".sequence"),
					      where + ".sequence.start", 0, 255);
		const int64_t step =
			sequence.contains("step")
				? integer(sequence["step"], where + ".sequence.step", -255, 255)
				: 1;
		for (size_t i = 0; i < length; i++)
			data[i] = static_cast<uint8_t>((start + step * int64_t(i)) & 0xff);
	} else if (value.contains("seed")) {
		allow_keys(value, where, { "seed", "lead" });
		uint32_t state = static_cast<uint32_t>(
			integer(value["seed"], where + ".seed", 0, 4294967295LL));
		for (size_t i = 0; i < length; i++) {
			state = state * 1103515245u + 12345u;
			data[i] = static_cast<uint8_t>(state >> 16);
		}
	} else {
		fail(where, "expected \"bytes\", \"sequence\" or \"seed\"");
	}
	return data;
}

/* A block's flag and checksum bytes as a description gives them ("flag", "checksum"). */
struct seal_override {
	std::optional<uint8_t> flag;
	std::optional<uint8_t> checksum;
};

/*
 * Writes the image and keeps, for every byte, which part of the
 * description gave it, so that a raw run over a field is refused rather
 * than silently winning or losing. Flags and checksums are stored last, by
 * finish(), since raw runs may fill reserved bytes inside a checksum range.
 */
class image_writer
{
public:
	image_writer(const module_desc &module)
		: module_(module), image_(module.layout->image_bytes), giver_(image_.size(), 0)
	{}

	/* Names the part of the description the following writes come from. */
	void begin(std::string part) { parts_.push_back(std::move(part)); }
	void override_seal(const seal_override &o) { override_ = o; }

	void seal(const char *name)
	{
		const otp_block &b = find_layout_block(*module_.layout, name)->bytes;
		give(b.flag, 1);
		give(b.checksum, 1);
		seals_.push_back({ &b, override_ });
		override_ = {};
	}

	void u8(uint32_t offset, uint8_t value)
	{
		give(offset, 1);
		image_.at(offset) = value;
	}
	void u16(uint32_t offset, uint16_t value)
	{
		give(offset, 2);
		put_be16(image_, offset, value);
	}
	void bytes(uint32_t offset, const std::vector<uint8_t> &data)
	{
		give(offset, data.size());
		std::copy(data.begin(), data.end(), image_.begin() + offset);
	}

	void finish(bool fix_checksums)
	{
		for (const pending_seal &s : seals_) {
			const otp_block &b = *s.block;
			image_[b.flag] = s.override.flag.value_or(1);
			image_[b.checksum] = s.override.checksum && !fix_checksums
						     ? *s.override.checksum
						     : block_checksum(image_, b);
		}
	}

	uint32_t size() const { return static_cast<uint32_t>(image_.size()); }
	std::vector<uint8_t> &image() { return image_; }

private:
	struct pending_seal {
		const otp_block *block;
		seal_override override;
	};

	void give(uint32_t offset, size_t length)
	{
		const size_t part = parts_.size();
		for (size_t k = offset; k < offset + length; k++) {
			if (giver_.at(k) != 0 && giver_[k] != part)
				fail(parts_.back(), "byte " + std::to_string(k) +
							    " is already given by " +
							    parts_[giver_[k] - 1]);
			giver_[k] = static_cast<uint16_t>(part);
		}
	}

	const module_desc &module_;
	std::vector<uint8_t> image_;
	std::vector<uint16_t> giver_; /* 0: nothing yet; n: parts_[n - 1] */
	std::vector<std::string> parts_;
	std::vector<pending_seal> seals_;
	seal_override override_;
};

void write_identity(image_writer &w, const json &identity, const family_layout &layout)
{
	const std::string where = "identity";
	expect_object(identity, where);
	const bool has_extra = find_layout_field(layout.fields, "identity", "extra") != nullptr;
	if (has_extra)
		allow_keys(identity, where, { "module_id", "year", "month", "day", "extra" });
	else
		allow_keys(identity, where, { "module_id", "year", "month", "day" });
	const auto offset = [&](const char *name) {
		return find_layout_field(layout.fields, "identity", name)->offset;
	};
	const struct {
		uint32_t module_id, year, month, day;
	} at = { offset("module_id"), offset("year"), offset("month"), offset("day") };
	w.u8(at.module_id, static_cast<uint8_t>(integer(member(identity, "module_id", where),
							"identity.module_id", 0, 255)));
	w.u8(at.year,
	     static_cast<uint8_t>(
		     integer(member(identity, "year", where), "identity.year", 2000, 2255) - 2000));
	w.u8(at.month, static_cast<uint8_t>(
			       integer(member(identity, "month", where), "identity.month", 0, 255)));
	w.u8(at.day,
	     static_cast<uint8_t>(integer(member(identity, "day", where), "identity.day", 0, 255)));
	if (!has_extra)
		return;
	if (identity.contains("extra")) {
		const json &extra = identity["extra"];
		if (!extra.is_array() || extra.size() > front_map::kInfoExtraBytes)
			fail("identity.extra", "expected up to 31 bytes");
		for (size_t i = 0; i < extra.size(); i++)
			w.u8(front_map::kInfoExtra + uint32_t(i),
			     static_cast<uint8_t>(
				     integer(extra[i], "identity.extra[" + std::to_string(i) + "]",
					     0, 255)));
	}
	w.seal("module_info");
}

void write_af(image_writer &w, const json &af)
{
	expect_object(af, "af");
	allow_keys(af, "af", { "infinity", "macro", "down", "up", "up_down" });
	using namespace rear_map;
	w.u16(kAfInfinity, u16_member(af, "infinity", "af"));
	w.u16(kAfMacro, u16_member(af, "macro", "af"));
	w.u16(kAfDown, u16_member_or(af, "down", "af", 0));
	w.u16(kAfUp, u16_member_or(af, "up", "af", 0));
	w.u16(kAfUpDown, u16_member_or(af, "up_down", "af", 0));
	w.seal("af");
}

void write_awb(image_writer &w, const json &awb, const family_layout &layout)
{
	expect_object(awb, "awb");
	if (find_layout_field(layout.fields, "awb", "gb_gr_form")) {
		allow_keys(awb, "awb", { "r_over_gr", "b_over_gr", "gb_over_gr", "gb_gr_form" });
		using namespace rear_map;
		w.u8(kAwbGbGrForm, awb.contains("gb_gr_form")
					   ? static_cast<uint8_t>(integer(awb["gb_gr_form"],
									  "awb.gb_gr_form", 0, 255))
					   : 0);
		w.u16(kAwbRGr, ratio_member(awb, "r_over_gr", "awb"));
		w.u16(kAwbBGr, ratio_member(awb, "b_over_gr", "awb"));
		w.u16(kAwbGbGr, ratio_member(awb, "gb_over_gr", "awb"));
	} else {
		allow_keys(awb, "awb", { "r_over_gr", "b_over_gr", "gb_over_gr" });
		using namespace front_map;
		w.u16(kAwbRGr, ratio_member(awb, "r_over_gr", "awb"));
		w.u16(kAwbBGr, ratio_member(awb, "b_over_gr", "awb"));
		w.u16(kAwbGbGr, ratio_member(awb, "gb_over_gr", "awb"));
	}
	w.seal("awb");
}

void write_lsc(image_writer &w, const json &lsc, const family_layout &layout)
{
	expect_object(lsc, "lsc");
	allow_keys(lsc, "lsc", { "r", "gr", "gb", "b" });
	static constexpr const char *kChannels[] = { "r", "gr", "gb", "b" };
	const uint32_t base = find_layout_field(layout.fields, "lsc", "r")->offset;
	for (unsigned c = 0; c < 4; c++) {
		const std::vector<uint16_t> points =
			grid(member(lsc, kChannels[c], "lsc"), std::string("lsc.") + kChannels[c]);
		for (unsigned i = 0; i < kGridPoints; i++)
			w.u16(base + 8 * i + 2 * c, points[i]);
	}
	w.seal("lsc");
}

void write_aec(image_writer &w, const json &aec)
{
	expect_object(aec, "aec");
	allow_keys(aec, "aec",
		   { "brightness_ratio", "master_gain", "master_linecount", "aux_gain",
		     "aux_linecount" });
	using namespace rear_map;
	w.u16(kAecBrightnessRatio, u16_member(aec, "brightness_ratio", "aec"));
	w.u16(kAecMasterGain, u16_member(aec, "master_gain", "aec"));
	w.u16(kAecMasterLinecount, u16_member(aec, "master_linecount", "aec"));
	w.u16(kAecAuxGain, u16_member(aec, "aux_gain", "aec"));
	w.u16(kAecAuxLinecount, u16_member(aec, "aux_linecount", "aec"));
	w.seal("aec");
}

void write_pdaf(image_writer &w, const json &pdaf)
{
	expect_object(pdaf, "pdaf");
	allow_keys(pdaf, "pdaf",
		   { "version", "width", "height", "left", "right", "extra", "coefficients" });
	using namespace rear_map;
	w.u16(kPdafVersion, u16_member(pdaf, "version", "pdaf"));
	w.u16(kPdafWidth, u16_member(pdaf, "width", "pdaf"));
	w.u16(kPdafHeight, u16_member(pdaf, "height", "pdaf"));
	const std::vector<uint16_t> left = grid(member(pdaf, "left", "pdaf"), "pdaf.left");
	const std::vector<uint16_t> right = grid(member(pdaf, "right", "pdaf"), "pdaf.right");
	for (unsigned i = 0; i < kGridPoints; i++) {
		w.u16(kPdafLeft + 2 * i, left[i]);
		w.u16(kPdafRight + 2 * i, right[i]);
	}
	if (pdaf.contains("extra")) {
		const json &extra = pdaf["extra"];
		if (!extra.is_array() || extra.size() != kPdafExtraWords)
			fail("pdaf.extra", "expected 3 words");
		for (unsigned i = 0; i < kPdafExtraWords; i++)
			w.u16(kPdafExtra + 2 * i,
			      static_cast<uint16_t>(integer(extra[i],
							    "pdaf.extra[" + std::to_string(i) + "]",
							    0, 65535)));
	}
	const json &coefficients = member(pdaf, "coefficients", "pdaf");
	if (!coefficients.is_array() || coefficients.size() != kPdafCoeffs)
		fail("pdaf.coefficients", "expected 48 signed 16-bit values");
	for (unsigned i = 0; i < kPdafCoeffs; i++) {
		const int64_t c =
			integer(coefficients[i], "pdaf.coefficients[" + std::to_string(i) + "]",
				-32768, 32767);
		w.u16(kPdafCoeff + 2 * i, static_cast<uint16_t>(c & 0xffff));
	}
	w.seal("pdaf");
}

void write_arcsoft(image_writer &w, const json &arcsoft)
{
	using namespace rear_map;
	w.bytes(kArcsoftData, export_data(arcsoft, "arcsoft", kArcsoftBytes));
	if (arcsoft.contains("lead"))
		w.u8(kArcsoftLead,
		     static_cast<uint8_t>(integer(arcsoft["lead"], "arcsoft.lead", 0, 255)));
	w.seal("arcsoft");
}

void write_crosstalk(image_writer &w, const json &crosstalk, const family_layout &layout)
{
	if (crosstalk.contains("lead"))
		fail("crosstalk", "\"lead\" belongs to the arcsoft block");
	const layout_export &data = layout.exports.front();
	w.bytes(data.first, export_data(crosstalk, "crosstalk", data.bytes));
	w.seal("crosstalk");
}

/* "ff00a5..." -> bytes. */
std::vector<uint8_t> hex_data(const json &value, const std::string &where)
{
	if (!value.is_string() || value.get<std::string>().empty())
		fail(where, "expected a string of hex digit pairs");
	const std::string &text = value.get_ref<const std::string &>();
	if (text.size() % 2)
		fail(where, "expected pairs of hex digits, found " + std::to_string(text.size()) +
				    " digits");
	auto digit = [&](size_t k) {
		const char c = text[k];
		if (c >= '0' && c <= '9')
			return c - '0';
		if (c >= 'a' && c <= 'f')
			return c - 'a' + 10;
		if (c >= 'A' && c <= 'F')
			return c - 'A' + 10;
		fail(where, std::string("expected a hex digit, found '") + c + "' at character " +
				    std::to_string(k));
	};
	std::vector<uint8_t> data(text.size() / 2);
	for (size_t i = 0; i < data.size(); i++)
		data[i] = static_cast<uint8_t>(digit(2 * i) << 4 | digit(2 * i + 1));
	return data;
}

/*
 * Bytes no block field covers (reserved bytes, gaps between blocks, the
 * tail of the read): runs {offset, hex} or {offset, length, byte}.
 */
void write_raw(image_writer &w, const json &runs)
{
	if (!runs.is_array())
		fail("raw", "expected a list of runs {offset, hex} or {offset, length, byte}");
	const uint32_t size = w.size();
	for (size_t i = 0; i < runs.size(); i++) {
		const std::string where = "raw[" + std::to_string(i) + "]";
		const json &run = runs[i];
		expect_object(run, where);
		const uint32_t offset = static_cast<uint32_t>(
			integer(member(run, "offset", where), where + ".offset", 0, size - 1));
		std::vector<uint8_t> data;
		if (run.contains("hex")) {
			allow_keys(run, where, { "offset", "hex" });
			data = hex_data(run["hex"], where + ".hex");
		} else if (run.contains("length") || run.contains("byte")) {
			allow_keys(run, where, { "offset", "length", "byte" });
			const int64_t length = integer(member(run, "length", where),
						       where + ".length", 1, size);
			const int64_t byte =
				integer(member(run, "byte", where), where + ".byte", 0, 255);
			data.assign(size_t(length), static_cast<uint8_t>(byte));
		} else {
			fail(where, "expected \"hex\", or \"length\" and \"byte\"");
		}
		if (size - offset < data.size())
			fail(where, "bytes " + std::to_string(offset) + " to " +
					    std::to_string(offset + data.size() - 1) +
					    " run past the image's last byte " +
					    std::to_string(size - 1));
		w.begin(where);
		w.bytes(offset, data);
	}
}

/*
 * A block's object without its "flag" and "checksum" keys, which the
 * writer takes as the stored flag and checksum bytes; sealed is false for
 * the rear identity, which has neither.
 */
json block_fields(image_writer &w, const std::string &key, const json &block, bool sealed = true)
{
	w.begin(key);
	if (!block.is_object())
		return block;
	json fields = block;
	seal_override o;
	for (const char *name : { "flag", "checksum" }) {
		if (!fields.contains(name))
			continue;
		if (!sealed)
			fail(key, std::string("\"") + name +
					  "\": the rear module identity has no flag or checksum byte");
		const uint8_t value = static_cast<uint8_t>(
			integer(fields[name], key + "." + name, 0, 255));
		(name[0] == 'f' ? o.flag : o.checksum) = value;
		fields.erase(name);
	}
	w.override_seal(o);
	return fields;
}

/* The blocks, then the raw runs, then the flags and checksums. */
image_writer write_description(const module_desc &module, const json &description,
			       bool fix_checksums)
{
	const family_layout &layout = *module.layout;
	image_writer w(module);
	if (description.contains("identity"))
		write_identity(w,
			       block_fields(w, "identity", description["identity"],
					    sealing_layout_block(layout, "identity") != nullptr),
			       layout);
	if (description.contains("af"))
		write_af(w, block_fields(w, "af", description["af"]));
	if (description.contains("awb"))
		write_awb(w, block_fields(w, "awb", description["awb"]), layout);
	if (description.contains("lsc"))
		write_lsc(w, block_fields(w, "lsc", description["lsc"]), layout);
	if (description.contains("aec"))
		write_aec(w, block_fields(w, "aec", description["aec"]));
	if (description.contains("pdaf"))
		write_pdaf(w, block_fields(w, "pdaf", description["pdaf"]));
	if (description.contains("arcsoft"))
		write_arcsoft(w, block_fields(w, "arcsoft", description["arcsoft"]));
	if (description.contains("crosstalk"))
		write_crosstalk(w, block_fields(w, "crosstalk", description["crosstalk"]), layout);
	if (description.contains("raw"))
		write_raw(w, description["raw"]);
	w.finish(fix_checksums);
	return w;
}

void empty_block(std::vector<uint8_t> &image, const otp_block &b)
{
	std::fill(image.begin() + b.flag, image.begin() + b.checksum + 1, uint8_t{ 0 });
}

const otp_block &named_block(const module_desc &module, const std::string &name,
			     const char *option)
{
	const layout_block *b = find_layout_block(*module.layout, name);
	if (!b)
		throw input_error(std::string(option) + ": unknown block \"" + name + "\" for a " +
				  module.layout->title +
				  " module (blocks: " + block_names(*module.layout) + ")");
	return b->bytes;
}

} // namespace

std::vector<uint8_t> build_image(const module_desc &module, const json &description,
				 const image_options &options)
{
	expect_object(description, "description");
	/* Whose description it is comes first: another kind's keys are no typo. */
	if (description.contains("module")) {
		const json &name = description["module"];
		if (!name.is_string())
			fail("module", "expected a module name, found " + name.dump());
		const std::string named = name.get<std::string>();
		if (named != module.name) {
			const module_desc *other = find_module(named);
			fail("module", "this is a description of " +
					       (other ? named + " (a " + other->layout->title +
								" module)"
						      : "\"" + named + "\", which is no known module") +
					       ", not of " + module.name);
		}
	}
	/* The description's keys: its block keys in the order of the family's fields. */
	std::vector<const char *> keys = { "module", "comment" };
	for (const layout_field &f : module.layout->fields)
		if (keys.back() != std::string_view(f.key))
			keys.push_back(f.key);
	keys.push_back("raw");
	allow_keys(description, "description", keys);

	for (const std::string &name : options.empty)
		named_block(module, name, "--empty");
	for (const std::string &name : options.broken) {
		named_block(module, name, "--break");
		if (std::find(options.empty.begin(), options.empty.end(), name) !=
		    options.empty.end())
			throw input_error("--break " + name + ": the block is also left empty");
	}

	image_writer w = write_description(module, description, options.fix_checksums);
	std::vector<uint8_t> &image = w.image();
	for (const std::string &name : options.empty)
		empty_block(image, named_block(module, name, "--empty"));
	for (const std::string &name : options.broken) {
		const otp_block &b = named_block(module, name, "--break");
		image[b.checksum] = static_cast<uint8_t>(block_checksum(image, b) + 1);
	}
	return image;
}

json parse_description(const std::string &text, const std::string &name)
{
	description_reader reader;
	try {
		return json::parse(text, [&reader](int, json::parse_event_t event, json &parsed) {
			return reader(event, parsed);
		});
	} catch (const description_error &e) {
		throw input_error(name + ": " + e.what());
	} catch (const json::parse_error &e) {
		throw input_error(name + ": malformed JSON: " + e.what());
	} catch (const json::out_of_range &e) {
		/* A number beyond a double, such as 1e400: the library names it, not the file. */
		const std::string what = e.what();
		const size_t quote = what.find('\'');
		const size_t end = quote == std::string::npos ? quote : what.find('\'', quote + 1);
		if (end == std::string::npos)
			throw input_error(name + ": " + what);
		throw input_error(name + ": the number " + what.substr(quote + 1, end - quote - 1) +
				  " is too large for any field");
	}
}

} // namespace camhost
