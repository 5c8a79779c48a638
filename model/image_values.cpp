// SPDX-License-Identifier: Apache-2.0
#include "model/image_values.h"

#include <algorithm>

#include "model/codec.h"

namespace camhost {

namespace {

/* take(offset, length) of each field element of the key, then of its block's flag and checksum. */
void each_run(const key_values &k, auto &&take)
{
	// The absence test, decoding and encoding all walk a key through here, so they agree on which
	// bytes belong to it. Elements are taken one at a time because each has its own offset.
	for (const field_values &v : k.fields)
		for (uint32_t i = 0; i < v.field->count; i++)
			take(element_offset(*v.field, i), encoding_bytes(v.field->encoding));
	if (k.seal) {
		take(k.seal->bytes.flag, 1);
		take(k.seal->bytes.checksum, 1);
	}
}

bool all_zero(std::span<const uint8_t> bytes)
{
	return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

/* Every byte a key takes is 0: an image the builder left without it. */
bool key_absent(std::span<const uint8_t> image, const key_values &k)
{
	// A sealed key is judged on the whole stretch from its flag to the block's end, so a nonzero
	// byte there that no field covers still makes the key present.
	if (k.seal)
		return all_zero(image.subspan(k.seal->bytes.flag, otp_block_extent(k.seal->bytes) -
									  k.seal->bytes.flag));
	bool absent = true;
	each_run(k, [&](uint32_t at, uint32_t n) {
		absent = absent && all_zero(image.subspan(at, n));
	});
	return absent;
}

/*
 * Which part of the values gave each byte, so that a byte given twice is
 * refused rather than silently winning or losing.
 */
class givers
{
public:
	explicit givers(size_t bytes) : part_(bytes, 0) {}

	void begin(std::string name) { names_.push_back(std::move(name)); }

	void give(uint32_t offset, uint32_t length)
	{
		// Parts count from 1, leaving 0 for a byte not yet given; begin must therefore run before
		// the first give.
		const size_t part = names_.size();
		for (size_t k = offset; k < size_t(offset) + length; k++) {
			// Only another part's claim is refused: fields of one key may share bytes.
			if (part_[k] != 0 && part_[k] != part)
				throw encode_error(names_.back(), "byte " + std::to_string(k) +
									  " is already given by " +
									  names_[part_[k] - 1]);
			part_[k] = uint16_t(part);
		}
	}

private:
	std::vector<uint16_t> part_; /* 0: nothing yet; n: names_[n - 1] */
	std::vector<std::string> names_;
};

} // namespace

std::vector<std::string_view> description_keys(const family_layout &layout)
{
	std::vector<std::string_view> keys;
	// Only the last key is compared, so the fields of a key must stand together in the
	// description; a key split in two would be listed twice.
	for (const layout_field &f : layout.fields)
		if (keys.empty() || keys.back() != f.key)
			keys.push_back(f.key);
	return keys;
}

key_values blank_key(const family_layout &layout, std::string_view key)
{
	key_values k;
	k.key = key;
	k.seal = sealing_layout_block(layout, key);
	// The values point at the description's own fields, so the layout must outlive them.
	for (const layout_field &f : layout.fields)
		if (key == f.key)
			k.fields.push_back({ &f, std::vector<int32_t>(f.count, 0) });
	return k;
}

image_values decode_image(const family_layout &layout, std::span<const uint8_t> image)
{
	image_values values;
	values.layout = &layout;
	std::vector<bool> covered(image.size());
	for (std::string_view key : description_keys(layout)) {
		key_values k = blank_key(layout, key);
		// The zeros of an absent key are not marked as covered. They come out below as raw bytes,
		// which lets encoding restore them without the key.
		if (key_absent(image, k))
			continue;
		for (field_values &v : k.fields)
			for (uint32_t i = 0; i < v.field->count; i++)
				v.stored[i] = stored_value(image, *v.field, i);
		if (k.seal) {
			const block_state state = read_block_state(image, k.seal->bytes);
			k.flag = state.flag;
			// Only a mismatching checksum is kept. A matching one is left empty, so changing a
			// field after decoding gets a fresh checksum on encoding.
			if (!state.checksum_matches())
				k.checksum = state.stored_checksum;
		}
		each_run(k, [&](uint32_t at, uint32_t n) {
			std::fill_n(covered.begin() + at, n, true);
		});
		values.keys.push_back(std::move(k));
	}
	/* runs of bytes alike in being covered; the uncovered ones are raw */
	for (size_t at = 0, end; at < image.size(); at = end) {
		// The search is for the first byte unlike the one at the start, so each run has at least
		// one byte. Marks 0 0 1 1 0 give raw runs at 0 (two bytes) and at 4 (one byte).
		end = std::find(covered.begin() + at, covered.end(), !covered[at]) -
		      covered.begin();
		if (!covered[at])
			values.raw.push_back(
				{ uint32_t(at), { image.begin() + at, image.begin() + end } });
	}
	return values;
}

std::vector<uint8_t> encode_image(const image_values &values)
{
	const family_layout &layout = *values.layout;
	std::vector<uint8_t> image(layout.image_bytes, 0);
	givers g(image.size());
	for (const key_values &k : values.keys) {
		g.begin(std::string(k.key));
		// The bytes are claimed before they are written, so an overlap with an earlier key throws.
		// Bytes that nothing claims stay 0.
		each_run(k, [&](uint32_t at, uint32_t n) { g.give(at, n); });
		for (const field_values &v : k.fields)
			for (uint32_t i = 0; i < v.field->count; i++)
				put_stored(image, *v.field, i, v.stored.at(i));
	}
	for (size_t r = 0; r < values.raw.size(); r++) {
		const raw_bytes &run = values.raw[r];
		const std::string where = "raw[" + std::to_string(r) + "]";
		const size_t size = image.size();
		// The offset is tested first, which keeps the subtraction from wrapping. In an image of
		// 100 bytes, a run at 98 may hold two bytes but not three.
		if (run.offset >= size || size - run.offset < run.bytes.size())
			throw encode_error(where, "bytes " + std::to_string(run.offset) + " to " +
							  std::to_string(size_t(run.offset) +
									 run.bytes.size() - 1) +
							  " run past the image's last byte " +
							  std::to_string(size - 1));
		g.begin(where);
		g.give(run.offset, uint32_t(run.bytes.size()));
		std::copy(run.bytes.begin(), run.bytes.end(), image.begin() + run.offset);
	}
	/* Last: raw bytes inside a block's range count in its checksum. */
	for (const key_values &k : values.keys) {
		if (!k.seal)
			continue;
		const otp_block &b = k.seal->bytes;
		image[b.flag] = k.flag;
		// A kept checksum wins over the computed one, which is how a dump with a wrong checksum
		// encodes back unchanged.
		image[b.checksum] = k.checksum.value_or(block_checksum(image, b));
	}
	return image;
}

} // namespace camhost
