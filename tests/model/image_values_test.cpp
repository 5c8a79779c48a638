// SPDX-License-Identifier: Apache-2.0
/*
 * The typed values of an image, decode and encode, on a made-up family of
 * 24 bytes written out here: an unsealed key "id" (byte 1), a block "b"
 * (flag 4, range 5-10, checksum 11) with a be16 at 5 and a signed list of
 * two at 7, and bytes 12-23 that no field covers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "model/image_values.h"

namespace {

using namespace camhost;

// Checks that decode_image and encode_image undo each other on a small layout built from the
// constant tables below. Some tests start from bytes and expect the same bytes back, others start
// from values and expect the same values back. Decoding splits an image into keys, which hold
// typed fields and, for a block, a flag and perhaps a checksum, and raw runs for the bytes no key
// takes. Encoding joins these parts again and throws encode_error when two of them claim one byte
// or a run passes the end.
constexpr layout_block kBlocks[] = {
	{ .name = "b", .bytes = { .flag = 4, .first = 5, .last = 10, .checksum = 11 } }
};
// Fields refer to a block by their key; "id" matches no block, which makes it unsealed. "w" leaves
// out its encoding and is read as a big-endian pair of bytes.
constexpr layout_field kFields[] = {
	{ .key = "id", .name = "n", .offset = 1, .encoding = field_encoding::u8 },
	{ .key = "b", .name = "w", .offset = 5 },
	{ .key = "b",
	  .name = "s",
	  .offset = 7,
	  .encoding = field_encoding::be16_signed,
	  .count = 2,
	  .stride = 2 },
};
constexpr family_layout kLayout = { .family = "made_up",
				    .title = "made up",
				    .image_bytes = 24,
				    .blocks = kBlocks,
				    .fields = kFields,
				    .exports = {} };
static_assert(layout_well_formed(kLayout));

// Positions must be below 24, as the write is unchecked; bytes not listed stay zero.
std::vector<uint8_t> image_of(std::initializer_list<std::pair<uint32_t, uint8_t>> bytes)
{
	std::vector<uint8_t> image(24, 0);
	for (const auto &[at, value] : bytes)
		image[at] = value;
	return image;
}

TEST(ImageValues, DecodeGivesStoredValuesFlagWrongChecksumAndUncoveredBytes)
{
	/* checksum of 5..10: 0x01 + 0x02 + 0xff + 0xfe = 512, % 255 = 2, + 1 = 3; stored 9 */
	const std::vector<uint8_t> image = image_of({ { 1, 7 },
						      { 4, 2 },
						      { 5, 0x01 },
						      { 6, 0x02 },
						      { 7, 0xff },
						      { 8, 0xfe },
						      { 11, 9 },
						      { 13, 0xaa } });
	const image_values v = decode_image(kLayout, image);
	ASSERT_EQ(v.keys.size(), 2u);
	EXPECT_EQ(v.keys[0].key, "id");
	EXPECT_EQ(v.keys[0].seal, nullptr);
	EXPECT_EQ(v.keys[0].fields[0].stored, std::vector<int32_t>{ 7 });
	EXPECT_EQ(v.keys[1].flag, 2);
	EXPECT_EQ(v.keys[1].checksum, uint8_t{ 9 });
	EXPECT_EQ(v.keys[1].fields[0].stored, std::vector<int32_t>{ 0x0102 });
	// Bytes 7-8 hold 0xfffe, which is -2 as signed 16 bits; bytes 9-10 are zero.
	EXPECT_EQ(v.keys[1].fields[1].stored, (std::vector<int32_t>{ -2, 0 }));
	/* uncovered: byte 0, bytes 2-3, bytes 12-23 */
	ASSERT_EQ(v.raw.size(), 3u);
	EXPECT_EQ(v.raw[0].offset, 0u);
	EXPECT_EQ(v.raw[1].offset, 2u);
	EXPECT_EQ(v.raw[1].bytes.size(), 2u);
	EXPECT_EQ(v.raw[2].offset, 12u);
	// Index 1 of the run that starts at 12 is byte 13.
	EXPECT_EQ(v.raw[2].bytes[1], 0xaa);
	EXPECT_EQ(encode_image(v), image);

	/* a right checksum is not kept: encode computes it */
	std::vector<uint8_t> sealed = image;
	sealed[11] = 3;
	EXPECT_FALSE(decode_image(kLayout, sealed).keys[1].checksum.has_value());
	EXPECT_EQ(encode_image(decode_image(kLayout, sealed)), sealed);
}

TEST(ImageValues, AKeyWhoseBytesAreAllZeroIsNotDescribedAndItsBytesAreRaw)
{
	// Byte 9 is the high byte of the second "s" value (7 + 2 = 9), so "b" has a nonzero byte while
	// "id" has none.
	const std::vector<uint8_t> image = image_of({ { 9, 5 } });
	const image_values v = decode_image(kLayout, image);
	ASSERT_EQ(v.keys.size(), 1u);
	EXPECT_EQ(v.keys[0].key, "b");
	/* block b only: flag 0, checksum 0 stored while 6 is computed */
	EXPECT_EQ(v.keys[0].flag, 0);
	EXPECT_EQ(v.keys[0].checksum, uint8_t{ 0 });
	EXPECT_EQ(encode_image(v), image);
	const image_values none = decode_image(kLayout, std::vector<uint8_t>(24, 0));
	EXPECT_TRUE(none.keys.empty());
	ASSERT_EQ(none.raw.size(), 1u);
	EXPECT_EQ(none.raw[0].bytes, std::vector<uint8_t>(24, 0));
}

/* Every byte pattern at every byte of the image comes back, through decode and encode. */
TEST(ImageValues, EncodeOfDecodeIsTheImage)
{
	uint32_t state = 1;
	for (int round = 0; round < 2000; round++) {
		std::vector<uint8_t> image(24);
		for (uint8_t &b : image) {
			state = state * 1103515245u + 12345u;
			// Bits 16-17 choose a zero about one time in four and the top eight bits give the
			// value otherwise, so "id" is often zero and left out of the keys.
			b = (state >> 16) % 4 == 0 ? 0 : uint8_t(state >> 24);
		}
		const image_values v = decode_image(kLayout, image);
		ASSERT_EQ(encode_image(v), image) << "round " << round;
		ASSERT_EQ(decode_image(kLayout, encode_image(v)).keys.size(), v.keys.size());
	}
}

TEST(ImageValues, DecodeOfEncodeIsTheValues)
{
	// Both keys need a nonzero byte here, or "b" would not be at index 1.
	image_values v = decode_image(kLayout, image_of({ { 1, 1 }, { 4, 1 } }));
	v.keys[1].fields[1].stored = { -32768, 32767 };
	v.keys[1].flag = 7;
	// The block's bytes sum to 0x80 + 0x7f + 0xff = 510, and 510 % 255 + 1 = 1, so 200 is a wrong
	// checksum and has to survive the round trip.
	v.keys[1].checksum = 200;
	const image_values back = decode_image(kLayout, encode_image(v));
	ASSERT_EQ(back.keys.size(), 2u);
	EXPECT_EQ(back.keys[1].fields[1].stored, (std::vector<int32_t>{ -32768, 32767 }));
	EXPECT_EQ(back.keys[1].flag, 7);
	EXPECT_EQ(back.keys[1].checksum, uint8_t{ 200 });
	EXPECT_EQ(encode_image(back), encode_image(v));
}

TEST(ImageValues, ABytesGivenTwiceOrPastTheImageNamesTheLaterPart)
{
	const struct {
		std::vector<raw_bytes> raw;
		const char *error;
	} cases[] = {
		{ { { 6, { 1 } } }, "raw[0]: byte 6 is already given by b" },
		{ { { 11, { 1 } } }, "raw[0]: byte 11 is already given by b" },
		{ { { 1, { 1 } } }, "raw[0]: byte 1 is already given by id" },
		{ { { 12, { 1, 2 } }, { 13, { 3 } } },
		  "raw[1]: byte 13 is already given by raw[0]" },
		{ { { 23, { 1, 2 } } },
		  "raw[0]: bytes 23 to 24 run past the image's last byte 23" },
		{ { { 12, { 1 } }, { 13, { 3 } } }, "" },
	};
	for (const auto &c : cases) {
		image_values v;
		v.layout = &kLayout;
		v.keys = { blank_key(kLayout, "id"), blank_key(kLayout, "b") };
		v.raw = c.raw;
		// Stays empty when encode_image accepts the parts, which is what the last case expects.
		std::string error;
		try {
			encode_image(v);
		} catch (const encode_error &e) {
			error = e.what();
		}
		EXPECT_EQ(error, c.error);
	}
}

} // namespace
