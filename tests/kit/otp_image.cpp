// SPDX-License-Identifier: Apache-2.0
#include "tests/kit/otp_image.h"

namespace camtest {

// Builds images through bounds-checked access, so an offset past the end throws. Checksums run
// from 1 to 255, never 0: a sum of 256 gives 2. Sealing sums the block as it stands, so later
// edits need a reseal.
uint8_t block_checksum(const std::vector<uint8_t> &bytes, size_t first, size_t last)
{
	unsigned long sum = 0;
	for (size_t k = first; k <= last; k++)
		sum += bytes.at(k);
	return static_cast<uint8_t>(sum % 255 + 1);
}

void OtpImage::be16(size_t offset, uint16_t value)
{
	bytes_.at(offset) = static_cast<uint8_t>(value >> 8);
	bytes_.at(offset + 1) = static_cast<uint8_t>(value & 0xff);
}

void OtpImage::fill(size_t first, size_t last, uint8_t value)
{
	for (size_t k = first; k <= last; k++)
		bytes_.at(k) = value;
}

void OtpImage::seal(size_t flag, size_t first, size_t last, size_t checksum)
{
	bytes_.at(flag) = 1;
	reseal(first, last, checksum);
}

void OtpImage::reseal(size_t first, size_t last, size_t checksum)
{
	bytes_.at(checksum) = block_checksum(bytes_, first, last);
}

} // namespace camtest
