/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Log lines, the log level, the OTP block checksum and the lens-shading
 * grid dump, shared by every EEPROM library.
 *
 * Each line is one __android_log_print call with the tag "mm-camera", the
 * kind's prefix pasted in front of the message, the issuing function's
 * name and the source line. ERROR lines are always written; HIGH, LOW and
 * DBG lines only from log levels 3, 4 and 5 up, the level being consulted
 * right before each line. The front library writes plain "%s:%d," lines at
 * error priority instead, never gated. Macros are used because the prefix
 * is pasted into the format literal and __LINE__ is the caller's.
 */
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/module_name.h"
#include "frame/platform.h"

constexpr char kLogTag[] = "mm-camera";

inline constexpr int kLevelHigh = 3;
inline constexpr int kLevelLow = 4;
inline constexpr int kLevelDbg = 5;

/*
 * The diagnostics routines have C linkage so that a probe build of this
 * file can be driven by name; in the plug-ins they stay hidden.
 */
extern "C" {

/* Resolved once per loaded library from the two debug properties. */
int sdk_getLoglevel(void);

/* Rear flavour: DBG trace lines, gated. */
int EEPROM_FN(_checksum)(const uint8_t *data, uint32_t first, uint32_t last, uint32_t checksum_pos);
/* Front flavour: plain lines, always written. */
int EEPROM_FN(_eeprom_checksum)(const uint8_t *data, uint32_t first, uint32_t last,
				uint32_t checksum_pos);

/* Writes a 221-point grid, one row of 17 per line, in the library's flavour. */
void print_matrix(const float *grid);
}

inline constexpr int32_t kLevelUnresolved = -1;
/* The resolved level, kLevelUnresolved until sdk_getLoglevel first runs. */
extern int32_t g_log_level;

/*
 * Whether lines of level are written. Once the level is resolved this is
 * one read and one comparison, so a gated line costs next to nothing on
 * the decoding path when the level is below it.
 */
inline bool log_level_reaches(int level)
{
	const int32_t resolved = g_log_level;
	return (resolved != kLevelUnresolved ? resolved : sdk_getLoglevel()) >= level;
}

#define SENSOR_LINE_(fn, prio, prefix, msg, ...) \
	__android_log_print(prio, kLogTag, prefix msg, fn, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#define SENSOR_GATED_(fn, level, prefix, msg, ...)                                                  \
	do {                                                                                        \
		if (log_level_reaches(level))                                                       \
			SENSOR_LINE_(fn, kAndroidLogDebug, prefix, msg __VA_OPT__(, ) __VA_ARGS__); \
	} while (0)

/*
 * A LOW line whose level the caller has already tested, for loops that
 * test it once rather than once per line.
 */
#define SENSOR_LOW_TESTED(msg, ...) \
	SENSOR_LINE_(__func__, kAndroidLogDebug, SENSOR_LOW_PREFIX, msg __VA_OPT__(, ) __VA_ARGS__)

#define SENSOR_ERROR_PREFIX "<SENSOR><ERROR> %s: %d: "
#define SENSOR_HIGH_PREFIX "<SENSOR>< HIGH> %s: %d: "
#define SENSOR_LOW_PREFIX "<SENSOR><  LOW> %s: %d: "
#define SENSOR_DBG_PREFIX "<SENSOR><  DBG> %s: %d: "

#define SENSOR_ERROR(msg, ...) \
	SENSOR_LINE_(__func__, kAndroidLogError, SENSOR_ERROR_PREFIX, msg __VA_OPT__(, ) __VA_ARGS__)
#define SENSOR_HIGH(msg, ...) \
	SENSOR_GATED_(__func__, kLevelHigh, SENSOR_HIGH_PREFIX, msg __VA_OPT__(, ) __VA_ARGS__)
#define SENSOR_LOW(msg, ...) \
	SENSOR_GATED_(__func__, kLevelLow, SENSOR_LOW_PREFIX, msg __VA_OPT__(, ) __VA_ARGS__)
#define SENSOR_DBG(msg, ...) \
	SENSOR_GATED_(__func__, kLevelDbg, SENSOR_DBG_PREFIX, msg __VA_OPT__(, ) __VA_ARGS__)

/* For helpers that write lines on behalf of the function that calls them. */
#define SENSOR_ERROR_FOR(fn, msg, ...) \
	SENSOR_LINE_(fn, kAndroidLogError, SENSOR_ERROR_PREFIX, msg __VA_OPT__(, ) __VA_ARGS__)
#define SENSOR_HIGH_FOR(fn, msg, ...) \
	SENSOR_GATED_(fn, kLevelHigh, SENSOR_HIGH_PREFIX, msg __VA_OPT__(, ) __VA_ARGS__)
#define SENSOR_LOW_FOR(fn, msg, ...) \
	SENSOR_GATED_(fn, kLevelLow, SENSOR_LOW_PREFIX, msg __VA_OPT__(, ) __VA_ARGS__)
#define SENSOR_DBG_FOR(fn, msg, ...) \
	SENSOR_GATED_(fn, kLevelDbg, SENSOR_DBG_PREFIX, msg __VA_OPT__(, ) __VA_ARGS__)

/* Front library: plain lines at error priority, always written. */
#define FRONT_LINE(msg, ...) SENSOR_LINE_(__func__, kAndroidLogError, "%s:%d,", msg __VA_OPT__(, ) __VA_ARGS__)

/* One grid row: 17 values, the 11th and 12th joined by a comma alone. */
#define PRINT_MATRIX_ROW                                                           \
	"%.6ff, %.6ff, %.6ff, %.6ff, %.6ff, %.6ff, %.6ff, %.6ff, %.6ff, %.6ff, %.6ff," \
	"%.6ff, %.6ff, %.6ff, %.6ff, %.6ff, %.6ff\n"

/*
 * The four gain grids of a lens-shading table, each under its heading
 * "<label>LSC MESH <channel> MATRIX", written by line in the caller's name.
 */
#define DUMP_LSC_TABLE(line, label, table)            \
	do {                                          \
		line(label "LSC MESH R MATRIX\n");    \
		print_matrix((table).r_gain);         \
		line(label "LSC MESH GR MATRIX\n");   \
		print_matrix((table).gr_gain);        \
		line(label "LSC MESH GB MATRIX\n");   \
		print_matrix((table).gb_gain);        \
		line(label "LSC MESH B MATRIX\n");    \
		print_matrix((table).b_gain);         \
	} while (0)

/*
 * The grid dump, one body for both flavours: a row of 17 values per line,
 * written by line (SENSOR_LOW_TESTED or FRONT_LINE) in print_matrix's name
 * once written is true, tested once rather than per row. The grid
 * dimensions are those of frame/eeprom_ctrl.h.
 */
#define DEFINE_PRINT_MATRIX(line, written)                                                     \
	void print_matrix(const float *grid)                                                   \
	{                                                                                      \
		if (!(written))                                                                \
			return;                                                                \
		for (unsigned i = 0; i < kGridPoints; i += kGridColumns) {                     \
			const float *row = grid + i;                                           \
			line(PRINT_MATRIX_ROW, double(row[0]), double(row[1]), double(row[2]), \
			     double(row[3]), double(row[4]), double(row[5]), double(row[6]),   \
			     double(row[7]), double(row[8]), double(row[9]), double(row[10]),  \
			     double(row[11]), double(row[12]), double(row[13]),                \
			     double(row[14]), double(row[15]), double(row[16]));               \
		}                                                                              \
	}

/*
 * Block checksum: sum of the range's bytes [first, last] as unsigned,
 * modulo 255, plus 1. A range with first > last sums nothing. The sum is
 * that of every byte modulo 2^32 in both forms below.
 */
#if defined(__ARM_FEATURE_SIMD32)
#include <arm_acle.h>

/*
 * Two words from a word-aligned address, and the address moved past them:
 * one ldrd, which needs word alignment only. The compiler splits an
 * 8-byte copy into two loads.
 */
inline uint64_t otp_load_word_pair(const uint8_t *&at)
{
	uint64_t pair;
	asm("ldrd %Q0, %R0, [%1], #8" : "=r"(pair), "+r"(at) : "m"(*reinterpret_cast<const uint8_t(*)[8]>(at)));
	return pair;
}

/*
 * The ARM core's usada8 adds the four bytes of a word to an accumulator in
 * one instruction. The bytes up to the first word boundary are summed
 * apart, so that the words are aligned and load two at a time (ldrd, which
 * needs word alignment only); four accumulators keep the usada8 results
 * independent of each other.
 * The last byte is apart as well, so that no count below can wrap at
 * UINT32_MAX.
 */
inline uint32_t otp_block_sum(const uint8_t *data, uint32_t first, uint32_t last)
{
	if (first > last)
		return 0;
	constexpr uint32_t kWordBytes = 4;
	constexpr uint32_t kBlockBytes = 4 * kWordBytes;

	uint32_t sum = data[last];
	const uint8_t *next = data + first;
	uint32_t left = last - first;
	for (; left > 0 && reinterpret_cast<uintptr_t>(next) % kWordBytes != 0; left--)
		sum += *next++;

	uint32_t acc0 = 0, acc1 = 0, acc2 = 0, acc3 = 0;
	for (; left >= kBlockBytes; left -= kBlockBytes) {
		const uint64_t low = otp_load_word_pair(next);
		const uint64_t high = otp_load_word_pair(next);
		acc0 = __usada8(static_cast<uint32_t>(low), 0, acc0);
		acc1 = __usada8(static_cast<uint32_t>(low >> 32), 0, acc1);
		acc2 = __usada8(static_cast<uint32_t>(high), 0, acc2);
		acc3 = __usada8(static_cast<uint32_t>(high >> 32), 0, acc3);
	}
	for (; left >= kWordBytes; left -= kWordBytes, next += kWordBytes) {
		uint32_t word;
		memcpy(&word, __builtin_assume_aligned(next, kWordBytes), sizeof(word));
		acc0 = __usada8(word, 0, acc0);
	}
	for (; left > 0; left--)
		sum += *next++;
	return sum + (acc0 + acc1) + (acc2 + acc3);
}
#else
/*
 * Elsewhere the bytes are summed a 32-bit word at a time, in two 16-bit
 * lanes that each take two bytes per word: the loop vectorises. 128 words
 * add at most 128 x 2 x 255 = 65280 to a lane, so the lanes are folded
 * into the sum after every 128 words, before they can carry into each
 * other.
 */
inline uint32_t otp_block_sum(const uint8_t *data, uint32_t first, uint32_t last)
{
	if (first > last)
		return 0;
	constexpr uint32_t kEvenBytes = 0x00ff00ff;
	constexpr uint32_t kWordsPerFold = 128;

	/* The last byte apart, so that nothing below can wrap at UINT32_MAX. */
	uint32_t sum = data[last];
	const uint8_t *next = data + first;
	uint32_t left = last - first;
	while (left >= 4) {
		const uint32_t words = left / 4 < kWordsPerFold ? left / 4 : kWordsPerFold;
		uint32_t lanes = 0;
		for (uint32_t i = 0; i < words; i++) {
			uint32_t word;
			memcpy(&word, next + 4 * i, sizeof(word));
			lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
		}
		sum += (lanes & 0xffff) + (lanes >> 16);
		next += 4 * words;
		left -= 4 * words;
	}
	for (; left > 0; left--)
		sum += *next++;
	return sum;
}
#endif

inline uint32_t otp_checksum_of_sum(uint32_t sum)
{
	return sum % 255 + 1;
}

