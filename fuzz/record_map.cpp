// SPDX-License-Identifier: Apache-2.0
#include "fuzz/record_map.h"

#include <cstdio>

namespace camfuzz {

namespace {

struct doc_field {
	const char *name;
	size_t offset; /* documented */
	size_t length;
	size_t element; /* bytes per entry; the name gets [index] when below length */
};

/* Every documented byte of the record up to its documented extent, in order. */
constexpr doc_field kFields[] = {
	{ "host bytes", 0, 40, 1 },
	{ "raw_data", 40, 4, 4 },
	{ "raw_size", 44, 4, 4 },
	{ "host bytes", 48, 148, 1 },
	{ "actuator_tuning", 196, 4, 4 },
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

constexpr size_t kLscFirst = 412;
constexpr size_t kLscTableBytes = 3540;
constexpr size_t kLscEnd = kLscFirst + 4 * kLscTableBytes;
constexpr size_t kDocumentedEnd = 76226;

std::string format_field(const char *prefix, const char *name, size_t index, bool indexed,
			 size_t byte, size_t documented)
{
	char text[160];
	if (indexed)
		snprintf(text, sizeof(text), "%s%s[%zu] byte %zu (documented offset %zu)", prefix,
			 name, index, byte, documented);
	else
		snprintf(text, sizeof(text), "%s%s byte %zu (documented offset %zu)", prefix, name,
			 byte, documented);
	return text;
}

std::string lsc_field(size_t documented)
{
	const size_t table = (documented - kLscFirst) / kLscTableBytes;
	const size_t in_table = (documented - kLscFirst) % kLscTableBytes;
	char prefix[32];
	snprintf(prefix, sizeof(prefix), "lsc_tables[%zu].", table);
	if (in_table < 2)
		return format_field(prefix, "mesh_size", 0, false, in_table, documented);
	if (in_table < 4)
		return format_field(prefix, "bytes after mesh_size", 0, false, in_table - 2,
				    documented);
	static constexpr const char *kChannels[] = { "r_gain", "gr_gain", "gb_gain", "b_gain" };
	const size_t in_gains = in_table - 4;
	const size_t channel = in_gains / 884;
	const size_t in_channel = in_gains % 884;
	return format_field(prefix, kChannels[channel], in_channel / 4, true, in_channel % 4,
			    documented);
}

/* The documented offset of a byte at a record offset, and whether it lies inside a widened pointer. */
size_t documented_offset(size_t at, bool &in_pointer)
{
	in_pointer = false;
	if (sizeof(void *) == 4 || at < 44)
		return at;
	if (at < 48) {
		in_pointer = true; /* upper half of raw_data */
		return 40 + (at - 40) % 4;
	}
	if (at < 200)
		return at - 4;
	if (at < 208) {
		in_pointer = true; /* actuator_tuning */
		return 196 + (at - 200) % 4;
	}
	return at - 8;
}

} // namespace

std::string describe_record_byte(size_t at)
{
	bool in_pointer;
	const size_t documented = documented_offset(at, in_pointer);
	if (in_pointer)
		return format_field("", documented < 196 ? "raw_data" : "actuator_tuning", 0, false,
				    at - record_offset(documented < 196 ? 40 : 196), documented);
	if (documented >= kDocumentedEnd)
		return format_field("", "padding past the documented record", 0, false,
				    documented - kDocumentedEnd, documented);
	if (documented >= kLscFirst && documented < kLscEnd)
		return lsc_field(documented);
	for (const doc_field &field : kFields) {
		if (documented < field.offset || documented - field.offset >= field.length)
			continue;
		const size_t into = documented - field.offset;
		const bool indexed = field.element < field.length;
		return format_field("", field.name, into / field.element, indexed,
				    into % field.element, documented);
	}
	return format_field("", "unknown", 0, false, 0, documented);
}

} // namespace camfuzz
