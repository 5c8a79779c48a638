/* SPDX-License-Identifier: Apache-2.0 */
/*
 * OTP buffer access: blocks, big-endian fields and the bounds test that
 * keeps every read inside raw_size.
 */
#pragma once

#include <cstdint>

#include "frame/eeprom_ctrl.h"

/*
 * A checked OTP block: a flag byte that must be 1, the inclusive range the
 * checksum covers, and the checksum byte right after it.
 */
struct otp_block {
	uint32_t flag;
	uint32_t first;
	uint32_t last;
	uint32_t checksum;
};

inline constexpr uint8_t kOtpFlagValid = 1;

constexpr bool otp_block_well_formed(const otp_block &b)
{
	return b.first == b.flag + 1 && b.first <= b.last && b.checksum == b.last + 1;
}

/* Bytes a buffer must hold for the whole block to be read. */
constexpr uint32_t otp_block_extent(const otp_block &b)
{
	return b.checksum + 1;
}

/* Whether [first, first + len) lies inside a buffer of size bytes. */
constexpr bool otp_covers(uint32_t size, uint32_t first, uint32_t len)
{
	return !(size < first || size - first < len);
}

/* Big-endian 16-bit value: the byte at the lower offset is the high byte. */
inline uint16_t otp_be16(const uint8_t *data, uint32_t offset)
{
	return static_cast<uint16_t>(data[offset] << 8 | data[offset + 1]);
}

/* White-balance ratios are stored x1024; the product is taken in single precision. */
inline float otp_wb_ratio(const uint8_t *data, uint32_t offset)
{
	constexpr float kWbRatioScale = 0.0009765625f;
	return static_cast<float>(otp_be16(data, offset)) * kWbRatioScale;
}

/*
 * A lens-shading grid of 221 points, 8 bytes each from grid: R, Gr, Gb and
 * B as big-endian gains, converted to float without scaling. All four
 * tables receive the same values, and each mesh_size becomes 221.
 */
inline void otp_fill_lsc_tables(lsc_table_t (&tables)[kLscTableCount], const uint8_t *data,
				uint32_t grid)
{
	constexpr uint32_t kPointBytes = 8;
	for (unsigned i = 0; i < kMeshPoints; i++) {
		const uint32_t point = grid + kPointBytes * i;
		const float r = otp_be16(data, point);
		const float gr = otp_be16(data, point + 2);
		const float gb = otp_be16(data, point + 4);
		const float b = otp_be16(data, point + 6);
		for (lsc_table_t &table : tables) {
			table.r_gain[i] = r;
			table.gr_gain[i] = gr;
			table.gb_gain[i] = gb;
			table.b_gain[i] = b;
		}
	}
	for (lsc_table_t &table : tables)
		table.mesh_size = kMeshPoints;
}
