/* SPDX-License-Identifier: Apache-2.0 */
/*
 * OTP buffer access: blocks, big-endian fields and the bounds test that
 * keeps every read inside raw_size.
 */
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/eeprom_ctrl.h"
#include "frame/layout_types.h" /* otp_block */

inline constexpr uint8_t kOtpFlagValid = 1;

/* Whether [first, first + len) lies inside a buffer of size bytes. */
constexpr bool otp_covers(uint32_t size, uint32_t first, uint32_t len)
{
	return !(size < first || size - first < len);
}

/*
 * Whether the record holds a buffer with every byte of the block up to its
 * checksum. Exports may run on whatever buffer the record holds, so a NULL
 * buffer is refused here too.
 */
inline bool otp_has_block(const eeprom_ctrl_t *ctrl, const otp_block &block)
{
	return ctrl->raw_data && otp_covers(ctrl->raw_size, 0, otp_block_extent(block));
}

/*
 * Big-endian values: the byte at the lower offset is the most significant.
 * Read as one unaligned load and, on little-endian cores such as ours, one
 * byte swap (rev16/rev on ARM), rather than byte by byte.
 */
inline uint16_t otp_be16(const uint8_t *data, uint32_t offset)
{
	uint16_t value;
	memcpy(&value, data + offset, sizeof(value));
	if constexpr (std::endian::native == std::endian::little)
		value = __builtin_bswap16(value);
	return value;
}

inline uint32_t otp_be32(const uint8_t *data, uint32_t offset)
{
	uint32_t value;
	memcpy(&value, data + offset, sizeof(value));
	if constexpr (std::endian::native == std::endian::little)
		value = __builtin_bswap32(value);
	return value;
}

#if defined(__arm__) && defined(__ARM_FEATURE_UNALIGNED) && defined(__ARMEL__)
/* Both 16-bit halves of a word byte-swapped in place; GCC does not find rev16 for the masks. */
inline uint32_t otp_swap_halves(uint32_t pair)
{
	uint32_t swapped;
	asm("rev16 %0, %1" : "=r"(swapped) : "r"(pair));
	return swapped;
}
#endif

/*
 * count big-endian 16-bit values from offset into out. The record and the
 * OTP buffer never overlap; saying so lets the loop vectorise.
 *
 * The ARM core has no vectors: there the values move two per 32-bit
 * access, an ldr from the OTP buffer (unaligned, as otp_be32 reads), one
 * rev16 and an aligned str into the record, after one value stored alone
 * where out is not word-aligned.
 */
inline void otp_be16_words(uint16_t *__restrict out, const uint8_t *__restrict data,
			   uint32_t offset, unsigned count)
{
#if defined(__arm__) && defined(__ARM_FEATURE_UNALIGNED) && defined(__ARMEL__)
	const uint8_t *in = data + offset;
	unsigned i = 0;
	if (count > 0 && reinterpret_cast<uintptr_t>(out) % sizeof(uint32_t) != 0) {
		out[0] = otp_be16(in, 0);
		i = 1;
	}
	for (; count - i >= 2; i += 2) {
		uint32_t pair;
		memcpy(&pair, in + 2 * i, sizeof(pair));
		pair = otp_swap_halves(pair);
		memcpy(__builtin_assume_aligned(out + i, sizeof(uint32_t)), &pair, sizeof(pair));
	}
	if (i < count)
		out[i] = otp_be16(in, 2 * i);
#else
	for (unsigned i = 0; i < count; i++)
		out[i] = otp_be16(data, offset + 2 * i);
#endif
}

/* White-balance ratios are stored x1024; the product is taken in single precision. */
inline float otp_wb_ratio(const uint8_t *data, uint32_t offset)
{
	constexpr float kWbRatioScale = 0.0009765625f;
	return static_cast<float>(otp_be16(data, offset)) * kWbRatioScale;
}

/* The three white-balance ratios of an AWB block, at the offsets of the module's map. */
struct otp_wb_ratios {
	float r_over_gr;
	float b_over_gr;
	float gb_over_gr;
};

inline otp_wb_ratios otp_read_wb_ratios(const uint8_t *data, uint32_t r_gr, uint32_t b_gr,
					uint32_t gb_gr)
{
	return { .r_over_gr = otp_wb_ratio(data, r_gr),
		 .b_over_gr = otp_wb_ratio(data, b_gr),
		 .gb_over_gr = otp_wb_ratio(data, gb_gr) };
}

/* The record keeps every R/Gr and B/Gr ratio in all its copies. */
inline void otp_store_wb_calib(wb_calib_t &wb, const otp_wb_ratios &ratios, float gr_over_gb)
{
	wb.gr_over_gb = gr_over_gb;
	for (unsigned i = 0; i < kWbRatioCopies; i++) {
		wb.r_over_gr[i] = ratios.r_over_gr;
		wb.b_over_gr[i] = ratios.b_over_gr;
	}
}

/* A lens-shading grid point: R, Gr, Gb and B, two bytes each. */
inline constexpr uint32_t kLscPointBytes = 8;

/*
 * A lens-shading grid of 221 points, 8 bytes each from grid: R, Gr, Gb and
 * B as big-endian gains, converted to float without scaling. All four
 * tables receive the same values, and each mesh_size becomes 221. The
 * grid is converted once, into the first table, which the others copy.
 */
inline void otp_fill_lsc_tables(lsc_table_t (&tables)[kLscTableCount], const uint8_t *data,
				uint32_t grid)
{
	lsc_table_t &first = tables[0];
	constexpr uint32_t kPointBytes = kLscPointBytes;
#if defined(__arm__) && defined(__ARM_FP) && defined(__ARMEL__)
	/*
	 * VFPv3 converts the low 16 bits of a register as an unsigned
	 * fixed-point number with no fraction bits (vcvt.f32.u16 #0), exactly
	 * as the cast converts the value, so the low halves need no mask; two
	 * values move to the VFP in one vmov. 19 instructions per point where
	 * the compiler's code takes 23.
	 */
	float *red = first.r_gain;	/* Gr lies 884 bytes on */
	float *green_blue_gains = first.gb_gain;	/* B lies 884 bytes on */
	static_assert(offsetof(lsc_table_t, gr_gain) - offsetof(lsc_table_t, r_gain) == 884);
	static_assert(offsetof(lsc_table_t, b_gain) - offsetof(lsc_table_t, gb_gain) == 884);
	const uint8_t *point = data + grid;
	for (unsigned i = 0; i < kGridPoints; i++, point += kPointBytes) {
		const uint32_t red_green = otp_be32(point, 0);
		const uint32_t green_blue = otp_be32(point, 4);
		/*
		 * Each store moves its pointer on by one value, so the second of a
		 * pair is at 884 - 4. volatile: the pointers are dead after the
		 * loop, and the stores are what the block is for.
		 */
		asm volatile("vmov s0, s1, %[r], %[gr]\n\t"
			     "vmov s2, s3, %[gb], %[b]\n\t"
			     "vcvt.f32.u16 s0, s0, #0\n\t"
			     "vcvt.f32.u16 s1, s1, #0\n\t"
			     "vcvt.f32.u16 s2, s2, #0\n\t"
			     "vcvt.f32.u16 s3, s3, #0\n\t"
			     "vstmia %[red]!, {s0}\n\t"
			     "vstr s1, [%[red], #880]\n\t"
			     "vstmia %[green_blue]!, {s2}\n\t"
			     "vstr s3, [%[green_blue], #880]"
			     : [red] "+r"(red), [green_blue] "+r"(green_blue_gains)
			     : [r] "r"(red_green >> 16), [gr] "r"(red_green), [gb] "r"(green_blue >> 16),
			       [b] "r"(green_blue)
			     : "s0", "s1", "s2", "s3", "memory");
	}
#else
	for (unsigned i = 0; i < kGridPoints; i++) {
		/* Two big-endian words per point: R and Gr, then Gb and B. */
		const uint32_t red_green = otp_be32(data, grid + kPointBytes * i);
		const uint32_t green_blue = otp_be32(data, grid + kPointBytes * i + 4);
		first.r_gain[i] = static_cast<uint16_t>(red_green >> 16);
		first.gr_gain[i] = static_cast<uint16_t>(red_green);
		first.gb_gain[i] = static_cast<uint16_t>(green_blue >> 16);
		first.b_gain[i] = static_cast<uint16_t>(green_blue);
	}
#endif
	first.mesh_size = kGridPoints;
	/*
	 * The four gains lie back to back up to the table's end (frame/eeprom_ctrl.h):
	 * one copy per table moves them all, and leaves mesh_size and reserved alone.
	 */
	constexpr size_t kGains = offsetof(lsc_table_t, r_gain);
	static_assert(offsetof(lsc_table_t, b_gain) + sizeof(lsc_table_t::b_gain) == sizeof(lsc_table_t));
	static_assert(offsetof(lsc_table_t, gr_gain) == kGains + sizeof(lsc_table_t::r_gain));
	static_assert(offsetof(lsc_table_t, gb_gain) == kGains + 2 * sizeof(lsc_table_t::r_gain));
	static_assert(offsetof(lsc_table_t, b_gain) == kGains + 3 * sizeof(lsc_table_t::r_gain));
	const uint8_t *gains = reinterpret_cast<const uint8_t *>(&first) + kGains;
	for (unsigned k = 1; k < kLscTableCount; k++) {
		lsc_table_t &table = tables[k];
		table.mesh_size = kGridPoints;
		memcpy(reinterpret_cast<uint8_t *>(&table) + kGains, gains, sizeof(lsc_table_t) - kGains);
	}
}
