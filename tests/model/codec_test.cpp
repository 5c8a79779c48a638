// SPDX-License-Identifier: Apache-2.0
/*
 * Field elements and blocks read and written through a description,
 * against bytes written here by hand: a made-up field table, so that the
 * test does not depend on any family's offsets.
 */
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "model/codec.h"

namespace {

using namespace camhost;

// Element i starts at 2 + 4 i, so at bytes 2, 6 and 10, with two bytes between elements that
// belong to none of them.
constexpr layout_field kSigned = { .key = "k",
				   .name = "s",
				   .offset = 2,
				   .encoding = field_encoding::be16_signed,
				   .count = 3,
				   .stride = 4 };
constexpr layout_field kRatio = {
	.key = "k", .name = "r", .offset = 0, .scale = { .divide = 1024 }
};
constexpr layout_field kYear = { .key = "k",
				 .name = "y",
				 .offset = 5,
				 .encoding = field_encoding::u8,
				 .scale = { .add = 2000 } };

TEST(Codec, ReadsEveryEncodingAtItsElementOffset)
{
	const std::array<uint8_t, 16> image = { 0x04, 0x00, 0xff, 0xfe, 0x00, 0x17, 0x7f, 0xff,
						0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00 };
	// The elements are the pairs ff fe, 7f ff and 80 00, high byte first; the last two are the
	// ends of the signed 16-bit range.
	EXPECT_EQ(stored_value(image, kSigned, 0), -2);
	EXPECT_EQ(stored_value(image, kSigned, 1), 32767);
	EXPECT_EQ(stored_value(image, kSigned, 2), -32768);
	EXPECT_EQ(stored_value(image, kRatio), 1024);
	// The stored 1024 is divided by 1024. For the year, byte 5 holds 0x17 = 23, and adding 2000
	// gives 2023.
	EXPECT_EQ(physical_value(image, kRatio), 1.0);
	EXPECT_EQ(physical_value(image, kYear), 2023.0);
	// The extent counts from the field's own offset: two strides of 4 and a last element of 2
	// bytes make 10.
	EXPECT_EQ(field_extent(kSigned), 10u);

	/* Every element at once, as the grids are read: the same values. */
	std::array<int32_t, 3> all{};
	read_stored_values(image, kSigned, all);
	EXPECT_EQ(all, (std::array<int32_t, 3>{ -2, 32767, -32768 }));
	constexpr layout_field kBytes = { .key = "k",
					  .name = "b",
					  .offset = 2,
					  .encoding = field_encoding::u8,
					  .count = 3,
					  .stride = 4 };
	read_stored_values(image, kBytes, all);
	EXPECT_EQ(all, (std::array<int32_t, 3>{ 0xff, 0x7f, 0x80 }));
	// Without the signed encoding 80 00 reads as 32768. The third element takes bytes 14 and 15,
	// so the read ends exactly at the end of the image.
	constexpr layout_field kWide = {
		.key = "k", .name = "w", .offset = 6, .count = 3, .stride = 4
	};
	read_stored_values(image, kWide, all);
	EXPECT_EQ(all, (std::array<int32_t, 3>{ 0x7fff, 0x8000, 0x0000 }));
}

TEST(Codec, WritesWhatItReadsAndRefusesWhatDoesNotFit)
{
	std::array<uint8_t, 16> image{};
	for (const int64_t v : { -32768, -1, 0, 1, 32767 }) {
		put_stored(image, kSigned, 1, v);
		EXPECT_EQ(stored_value(image, kSigned, 1), v);
	}
	put_stored(image, kSigned, 2, -2);
	// Element 2 starts at 2 + 2 x 4 = 10.
	EXPECT_EQ(image[10], 0xff);
	EXPECT_EQ(image[11], 0xfe);
	// Each value is one step outside what its encoding holds. The limit applies to the stored
	// number, before any scale: kYear takes 0 to 255, not a year.
	EXPECT_THROW(put_stored(image, kSigned, 0, 32768), std::out_of_range);
	EXPECT_THROW(put_stored(image, kRatio, 0, -1), std::out_of_range);
	EXPECT_THROW(put_stored(image, kYear, 0, 256), std::out_of_range);
	try {
		put_stored(image, kRatio, 0, 65536);
	} catch (const std::out_of_range &e) {
		EXPECT_STREQ(e.what(), "k.r: 65536 does not fit be16");
	}
}

TEST(Codec, BlockStateAndSeal)
{
	/* flag at 1, range 2..4, checksum at 5: (200 + 100 + 10) % 255 + 1 = 56 */
	constexpr otp_block b = { .flag = 1, .first = 2, .last = 4, .checksum = 5 };
	// The 9s lie outside the block and must survive seal_block(), which may write only the flag at
	// 1 and the checksum at 5.
	std::array<uint8_t, 8> image = { 9, 0, 200, 100, 10, 0, 9, 9 };
	block_state s = read_block_state(image, b);
	EXPECT_EQ(s.computed_checksum, 56);
	EXPECT_FALSE(s.flag_set());
	EXPECT_FALSE(s.checksum_matches());
	seal_block(image, b);
	EXPECT_EQ(image, (std::array<uint8_t, 8>{ 9, 1, 200, 100, 10, 56, 9, 9 }));
	s = read_block_state(image, b);
	EXPECT_TRUE(s.valid());
	// The flag is outside the summed range 2..4, so the checksum still matches and the flag value
	// alone makes the block invalid.
	image[1] = 2;
	EXPECT_FALSE(read_block_state(image, b).valid());
}

} // namespace

namespace {

TEST(Codec, HexTextIsTwoLowerCaseDigitsAByte)
{
	const std::array<uint8_t, 4> bytes = { 0x00, 0x0a, 0xf0, 0xff };
	EXPECT_EQ(camhost::hex_text(bytes), "000af0ff");
	// The separator goes between bytes only, so one byte gets none and an empty input gives an
	// empty text.
	EXPECT_EQ(camhost::hex_text(bytes, " "), "00 0a f0 ff");
	EXPECT_EQ(camhost::hex_text(std::span(bytes).first(1), " "), "00");
	EXPECT_EQ(camhost::hex_text({}), "");
}

} // namespace
