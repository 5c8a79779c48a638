// SPDX-License-Identifier: Apache-2.0
/*
 * JSON description -> EEPROM image: the description's values
 * (camhost/image/description_file.cpp) encoded (model/image_values.h),
 * then the blocks --empty and --break name emptied or broken.
 */
#include "camhost/image/image_builder.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "camhost/io/input_error.h"
#include "model/codec.h"

namespace camhost {

using nlohmann::json;

namespace {

void check_comment(const json &comment)
{
	if (!comment.is_string())
		throw description_error("comment: expected a string of at most " +
					std::to_string(kCommentBytes) + " bytes, found " +
					comment.type_name());
	const size_t bytes = comment.get_ref<const std::string &>().size();
	if (bytes > kCommentBytes)
		throw description_error("comment: a string of " + std::to_string(bytes) +
					" bytes; at most " + std::to_string(kCommentBytes) +
					" are allowed");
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
				check_comment(json(object ? json::value_t::object
							  : json::value_t::array));
			frames_.push_back({ object, place_of_next(), {}, {}, 0 });
			break;
		}
		case event_t::key: {
			frame &f = frames_.back();
			f.key = parsed.get<std::string>();
			if (!f.keys.insert(f.key).second)
				throw description_error("duplicate key \"" + f.key + "\" " +
							(f.place.empty()
								 ? "at the top level"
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

/* The block of a family that --empty or --break names. */
const layout_block &named_block(const module_desc &module, const std::string &name,
				const char *option)
{
	const layout_block *b = find_layout_block(*module.layout, name);
	if (!b)
		throw input_error(std::string(option) + ": unknown block \"" + name + "\" for a " +
				  module.layout->title +
				  " module (blocks: " + block_names(*module.layout) + ")");
	return *b;
}

} // namespace

std::vector<uint8_t> build_image(const module_desc &module, const json &description,
				 const image_options &options)
{
	image_values values = description_values(module, description);
	for (const std::string &name : options.empty)
		named_block(module, name, "--empty");
	for (const std::string &name : options.broken) {
		named_block(module, name, "--break");
		if (std::find(options.empty.begin(), options.empty.end(), name) !=
		    options.empty.end())
			throw input_error("--break " + name + ": the block is also left empty");
	}
	if (options.fix_checksums)
		for (key_values &k : values.keys)
			k.checksum.reset();

	std::vector<uint8_t> image;
	try {
		image = encode_image(values);
	} catch (const encode_error &e) {
		throw description_error(e.what());
	}
	for (const std::string &name : options.empty) {
		const otp_block &b = named_block(module, name, "--empty").bytes;
		std::fill(image.begin() + b.flag, image.begin() + b.checksum + 1, uint8_t{ 0 });
	}
	for (const std::string &name : options.broken) {
		const otp_block &b = named_block(module, name, "--break").bytes;
		image[b.checksum] = uint8_t(block_checksum(image, b) + 1);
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
