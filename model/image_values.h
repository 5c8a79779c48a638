/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The typed values of a whole image of a family: per described key (a
 * block's fields, or the rear identity) the stored value of every field
 * element, the flag byte and, when it is not the computed one, the
 * checksum byte; and every byte no described key covers. decode_image and
 * encode_image are exact inverses: encode(decode(b)) == b for every image
 * b of the family's size, and decode(encode(v)) == v for every v that
 * decode could have given. Every element and block goes through
 * model/codec.h.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frame/layout_types.h"

namespace camhost {

struct field_values {
	const layout_field *field;
	std::vector<int32_t> stored; /* field->count values, as the encoding stores them */
};

/* One key of the description: the fields of a block, or the rear identity (seal nullptr). */
struct key_values {
	std::string_view key;
	const layout_block *seal = nullptr;
	uint8_t flag = 1;
	std::optional<uint8_t> checksum;  /* stored in place of the computed one */
	std::vector<field_values> fields; /* in the description's order */
};

/* Bytes from offset that no described key gives. */
struct raw_bytes {
	uint32_t offset = 0;
	std::vector<uint8_t> bytes;
};

struct image_values {
	const family_layout *layout = nullptr;
	std::vector<key_values> keys; /* the described keys, in the description's order */
	std::vector<raw_bytes> raw;   /* decode: every stretch no described key covers */
};

/* A value encode cannot store; where is "af", "raw[2]". */
struct encode_error : std::runtime_error {
	encode_error(const std::string &where, const std::string &what)
		: std::runtime_error(where + ": " + what)
	{}
};

/* The description's keys of a family, in its order (frame/layout_types.h: layout_field::key). */
std::vector<std::string_view> description_keys(const family_layout &layout);

/* A key with every field element 0, flag 1 and the computed checksum: what encode fills. */
key_values blank_key(const family_layout &layout, std::string_view key);

/*
 * The image holds exactly layout.image_bytes. A key is described unless
 * every byte it takes (flag to checksum, or its fields) is 0.
 */
image_values decode_image(const family_layout &layout, std::span<const uint8_t> image);

/*
 * The image of the values: the keys in order, then the raw bytes, then
 * each described block's flag and checksum. A byte given twice (a raw run
 * over a field, flag or checksum of a described key, or over another run)
 * or a run past the image is an encode_error naming the later part.
 */
std::vector<uint8_t> encode_image(const image_values &values);

} // namespace camhost
