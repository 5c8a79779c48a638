/* SPDX-License-Identifier: Apache-2.0 */
/*
 * EEPROM images for tests, written byte by byte at the offsets of the
 * module's description, its family's layout.h, given as literals.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace camtest {

/* The block checksum byte: sum of bytes first..last, modulo 255, plus 1. */
uint8_t block_checksum(const std::vector<uint8_t> &bytes, size_t first, size_t last);

class OtpImage
{
public:
	explicit OtpImage(size_t size, uint8_t fill = 0) : bytes_(size, fill) {}

	uint8_t &operator[](size_t offset) { return bytes_.at(offset); }
	void be16(size_t offset, uint16_t value);
	void fill(size_t first, size_t last, uint8_t value);
	/* Flag byte 1 at flag, checksum of first..last at checksum. */
	void seal(size_t flag, size_t first, size_t last, size_t checksum);
	/* Recomputes only the checksum byte. */
	void reseal(size_t first, size_t last, size_t checksum);

	const std::vector<uint8_t> &bytes() const { return bytes_; }
	std::vector<uint8_t> &bytes() { return bytes_; }
	const uint8_t *data() const { return bytes_.data(); }
	uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

private:
	std::vector<uint8_t> bytes_;
};

} // namespace camtest
