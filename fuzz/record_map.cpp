// SPDX-License-Identifier: Apache-2.0
#include "fuzz/record_map.h"

namespace camfuzz {

namespace {

struct doc_field {
	const char *name;
	size_t offset; /* documented */
	size_t length;
	// Equal to length for a single value, which then gets no index.
	size_t element; /* bytes per entry; the name gets [index] when below length */
};

/* Every documented byte of the record up to its documented extent but the pointers, in order. */
constexpr doc_field kFields[] = {
	{ "host bytes", 0, 40, 1 },
	{ "raw_size", 44, 4, 4 },
	{ "host bytes", 48, 148, 1 },
	{ "host bytes", 200, 8, 1 },
	{ "is_insensor", 208, 4, 4 },
	{ "is_afc", 212, 4, 4 },
	{ "is_wbc", 216, 4, 4 },
	{ "is_lsc", 220, 4, 4 },
	{ "is_dpc", 224, 4, 4 },
	{ "is_ois", 228, 4, 4 },
	{ "is_dual", 232, 4, 4 },
	{ "host bytes", 236, 28, 1 },
	{ "r_over_gr", 264, 64, 4 },
	{ "b_over_gr", 328, 64, 4 },
	{ "gr_over_gb", 392, 4, 4 },
	{ "macro_dac", 396, 2, 2 },
	{ "infinity_dac", 398, 2, 2 },
	{ "starting_dac", 400, 2, 2 },
	{ "host bytes", 402, 10, 1 },
	/* lsc_tables: described by lsc_field() */
	{ "host bytes", 14572, 72196 - 14572, 1 },
	{ "brightness_ratio", 72196, 2, 2 },
	{ "ref_aux_gain", 72198, 2, 2 },
	{ "ref_aux_linecount", 72200, 2, 2 },
	{ "ref_master_gain", 72202, 2, 2 },
	{ "ref_master_linecount", 72204, 2, 2 },
	{ "host bytes", 72206, 73904 - 72206, 1 },
	{ "version_num", 73904, 2, 2 },
	{ "offset_x", 73906, 2, 2 },
	{ "offset_y", 73908, 2, 2 },
	{ "ratio_x", 73910, 2, 2 },
	{ "ratio_y", 73912, 2, 2 },
	{ "map_width", 73914, 2, 2 },
	{ "map_height", 73916, 2, 2 },
	{ "left_gain", 73918, 950, 2 },
	{ "right_gain", 74868, 950, 2 },
	{ "pd_conversion_coeff", 75818, 402, 2 },
	{ "pdaf_extra", 76220, 6, 2 },
};

/* The pointers, four bytes at their documented offsets and sizeof(void *) in this build. */
struct pointer_field {
	const char *name;
	size_t offset; /* documented */
};
constexpr pointer_field kPointers[] = { { "raw_data", 40 }, { "actuator_tuning", 196 } };

// Each table is 2 bytes of mesh_size, 2 more bytes and four channels of 884 bytes (221 four-byte
// gains): 4 + 4 * 884 = 3540. The four tables end at 14572, where kFields resumes.
constexpr size_t kLscFirst = 412;
constexpr size_t kLscTableBytes = 3540;
constexpr size_t kLscEnd = kLscFirst + 4 * kLscTableBytes;

std::string byte_text(const std::string &name, size_t byte, size_t documented)
{
	return name + " byte " + std::to_string(byte) + " (documented offset " +
	       std::to_string(documented) + ")";
}

std::string indexed(const char *name, size_t index)
{
	return std::string(name) + "[" + std::to_string(index) + "]";
}

// Expects an offset from kLscFirst up to but not including kLscEnd; a lower one would wrap in the
// subtraction. Offset 4840 is 4428 bytes in, so table 1 with 888 left; past the 4 header bytes
// that is channel 1, entry 0: "lsc_tables[1].gr_gain[0] byte 0".
std::string lsc_field(size_t documented)
{
	const size_t in_table = (documented - kLscFirst) % kLscTableBytes;
	const std::string table =
		indexed("lsc_tables", (documented - kLscFirst) / kLscTableBytes) + ".";
	if (in_table < 2)
		return byte_text(table + "mesh_size", in_table, documented);
	if (in_table < 4)
		return byte_text(table + "bytes after mesh_size", in_table - 2, documented);
	static constexpr const char *kChannels[] = { "r_gain", "gr_gain", "gb_gain", "b_gain" };
	const size_t in_channel = (in_table - 4) % 884;
	return byte_text(table + indexed(kChannels[(in_table - 4) / 884], in_channel / 4),
			 in_channel % 4, documented);
}

/* The inverse of record_offset() for a byte outside the pointers. */
size_t documented_offset(size_t at)
{
	if (sizeof(void *) == 4 || at < 44)
		return at;
	// With 8-byte pointers raw_data fills 40-47 and actuator_tuning 200-207, so build offset 48 is
	// documented 44, and 208 is documented 200. Offsets inside a pointer give a wrong answer,
	// which is why the caller sorts those out first.
	return at < 200 ? at - 4 : at - 8;
}

} // namespace

std::string describe_record_byte(size_t at)
{
	// Pointers go first because documented_offset() cannot map their bytes. The remainder by 4
	// folds a wide pointer onto its four documented bytes: byte 6 of raw_data is reported with
	// documented offset 42.
	for (const pointer_field &p : kPointers) {
		const size_t first = record_offset(p.offset);
		if (at >= first && at - first < sizeof(void *))
			return byte_text(p.name, at - first, p.offset + (at - first) % 4);
	}
	const size_t documented = documented_offset(at);
	if (documented >= camtest::kRecordExtent)
		return byte_text("padding past the documented record",
				 documented - camtest::kRecordExtent, documented);
	// Has to come before the search of kFields, which has a gap from 412 to 14572 and would let
	// these bytes end as "unknown".
	if (documented >= kLscFirst && documented < kLscEnd)
		return lsc_field(documented);
	for (const doc_field &field : kFields) {
		// The first test keeps the unsigned subtraction in the second from wrapping.
		if (documented < field.offset || documented - field.offset >= field.length)
			continue;
		const size_t into = documented - field.offset;
		// Documented offset 270 is 6 bytes into r_over_gr with 4-byte entries, so it reads
		// "r_over_gr[1] byte 2"; offset 45 reads "raw_size byte 1".
		return byte_text(field.element < field.length
					 ? indexed(field.name, into / field.element)
					 : std::string(field.name),
				 into % field.element, documented);
	}
	// Reached when no entry of kFields covers the byte. The 0 is fixed, so only the documented
	// offset locates it.
	return byte_text("unknown", 0, documented);
}

} // namespace camfuzz
