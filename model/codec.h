// SPDX-License-Identifier: Apache-2.0
/*
 * Reading and writing an image through a family's description
 * (frame/layout_types.h): a field element's stored value and its
 * physical value, a block's flag and checksums, and sealing a block.
 * Every reader and writer of the tools goes through these, so that an
 * encoding or a scale is interpreted in one place.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "frame/layout_types.h"

namespace camhost {

/* Byte offset of element i of a field. */
constexpr uint32_t element_offset(const layout_field &f, uint32_t i)
{
	return f.offset + i * f.stride;
}

/* Bytes of the image the field's elements span, from its offset. */
constexpr uint32_t field_extent(const layout_field &f)
{
	return (f.count - 1) * f.stride + encoding_bytes(f.encoding);
}

/* A big-endian 16-bit value as two's complement, written out: raw - 65536 when the sign bit is set. */
constexpr int32_t signed_be16(uint32_t raw)
{
	return raw >= 0x8000 ? int32_t(raw) - 0x10000 : int32_t(raw);
}

/*
 * Element i as its encoding stores it: unsigned, or two's complement for
 * be16_signed. Inline: the grids' points are read by the thousand a dump.
 */
inline int32_t stored_value(std::span<const uint8_t> image, const layout_field &f, uint32_t i = 0)
{
	const uint32_t at = element_offset(f, i);
	if (encoding_bytes(f.encoding) == 1)
		return image[at];
	const uint32_t raw = uint32_t(image[at]) << 8 | image[at + 1];
	return f.encoding == field_encoding::be16_signed ? signed_be16(raw) : int32_t(raw);
}

/* Every element in order, f.count of them: a grid's points, the encoding looked at once. */
inline void read_stored_values(std::span<const uint8_t> image, const layout_field &f,
			       std::span<int32_t> out)
{
	const uint32_t n = uint32_t(out.size());
	if (encoding_bytes(f.encoding) == 1) {
		for (uint32_t i = 0; i < n; i++)
			out[i] = image[element_offset(f, i)];
		return;
	}
	for (uint32_t i = 0; i < n; i++) {
		const uint32_t at = element_offset(f, i);
		out[i] = int32_t(uint32_t(image[at]) << 8 | image[at + 1]);
	}
	if (f.encoding == field_encoding::be16_signed)
		for (int32_t &v : out)
			v = signed_be16(uint32_t(v));
}

/* The least and greatest value the encoding stores. */
struct stored_bounds {
	int64_t low;
	int64_t high;
};

constexpr stored_bounds stored_range(field_encoding encoding)
{
	switch (encoding) {
	case field_encoding::u8:
	case field_encoding::bytes:
		break;
	case field_encoding::be16:
		return { 0, 0xffff };
	case field_encoding::be16_signed:
		return { -0x8000, 0x7fff };
	}
	return { 0, 0xff };
}

/* Writes element i; a value outside stored_range is std::out_of_range. */
void put_stored(std::span<uint8_t> image, const layout_field &f, uint32_t i, int64_t stored);

/* A field whose physical value is its stored value: most are. */
constexpr bool stored_as_is(const field_scale &s)
{
	return s.divide == 1 && s.add == 0;
}

/* stored / divide + add: exact in a double for every encoding and scale of the descriptions. */
double physical_value(const layout_field &f, int32_t stored);

/*
 * The same in single precision, rounded once. Under emulation each
 * floating-point operation is a call: a value stored as it is takes one.
 */
inline float physical_float(const layout_field &f, int32_t stored)
{
	return stored_as_is(f.scale) ? static_cast<float>(stored)
				     : static_cast<float>(physical_value(f, stored));
}

inline double physical_value(std::span<const uint8_t> image, const layout_field &f, uint32_t i = 0)
{
	return physical_value(f, stored_value(image, f, i));
}

/* Two lower-case hex digits a byte, separator between bytes: how every report shows raw bytes. */
std::string hex_text(std::span<const uint8_t> bytes, std::string_view separator = "");

/* Sum of the block's checksum range, modulo 255, plus 1. */
uint8_t block_checksum(std::span<const uint8_t> image, const otp_block &b);

/* A block as stored: valid when its flag is 1 and its checksum byte is the computed one. */
struct block_state {
	uint8_t flag = 0;
	uint8_t stored_checksum = 0;
	uint8_t computed_checksum = 0;

	constexpr bool flag_set() const { return flag == 1; }
	constexpr bool checksum_matches() const { return stored_checksum == computed_checksum; }
	constexpr bool valid() const { return flag_set() && checksum_matches(); }
};

/* The image must hold the whole block (otp_block_extent). */
block_state read_block_state(std::span<const uint8_t> image, const otp_block &b);

/* Flag 1 and the computed checksum: the block as a good module stores it. */
void seal_block(std::span<uint8_t> image, const otp_block &b);

} // namespace camhost
