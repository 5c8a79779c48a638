// SPDX-License-Identifier: Apache-2.0
#include "model/codec.h"

#include <stdexcept>
#include <string>

namespace camhost {

void put_stored(std::span<uint8_t> image, const layout_field &f, uint32_t i, int64_t stored)
{
	// Checked before the image is touched, so a value that does not fit leaves it unchanged. It
	// also keeps negative values away from the one-byte encodings, whose low bound is 0.
	const stored_bounds range = stored_range(f.encoding);
	if (stored < range.low || stored > range.high)
		throw std::out_of_range(std::string(f.key) + "." + f.name + ": " +
					std::to_string(stored) + " does not fit " +
					encoding_name(f.encoding));
	const uint32_t at = element_offset(f, i);
	/* the 16-bit pattern of a negative value is stored + 65536 */
	const uint32_t raw = uint32_t(stored < 0 ? stored + 0x10000 : stored);
	if (encoding_bytes(f.encoding) == 1) {
		image[at] = uint8_t(raw);
		return;
	}
	// High byte first, as stored_value() reads it: -2 becomes 65534 and is stored as ff fe.
	image[at] = uint8_t(raw >> 8);
	image[at + 1] = uint8_t(raw & 0xff);
}

double physical_value(const layout_field &f, int32_t stored)
{
	/*
	 * Exact either way (x / 1 + 0 is x, and a converted integer is never
	 * -0), but most fields are stored as they are, and under emulation
	 * each double operation is a call.
	 */
	if (stored_as_is(f.scale))
		return double(stored);
	return double(stored) / double(f.scale.divide) + double(f.scale.add);
}

std::string hex_text(std::span<const uint8_t> bytes, std::string_view separator)
{
	static constexpr char kDigits[] = "0123456789abcdef";
	std::string text;
	for (size_t i = 0; i < bytes.size(); i++) {
		// No separator before the first byte or after the last: 0a and ff with a space give "0a
		// ff".
		if (i)
			text += separator;
		text += kDigits[bytes[i] >> 4];
		text += kDigits[bytes[i] & 0xf];
	}
	return text;
}

uint8_t block_checksum(std::span<const uint8_t> image, const otp_block &b)
{
	uint32_t sum = 0;
	for (uint32_t k = b.first; k <= b.last; k++)
		sum += image[k];
	// The result runs from 1 to 255 and is never 0, so a block of zeros does not match its own
	// zero checksum byte. A sum of 600 gives 600 % 255 + 1 = 91. Both ends of the range count.
	return uint8_t(sum % 255 + 1);
}

block_state read_block_state(std::span<const uint8_t> image, const otp_block &b)
{
	return { .flag = image[b.flag],
		 .stored_checksum = image[b.checksum],
		 .computed_checksum = block_checksum(image, b) };
}

void seal_block(std::span<uint8_t> image, const otp_block &b)
{
	image[b.flag] = 1;
	// Computed last, from the bytes as they now stand; changing the summed data afterwards calls
	// for sealing again.
	image[b.checksum] = block_checksum(image, b);
}

} // namespace camhost
