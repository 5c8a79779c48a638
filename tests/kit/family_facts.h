/* SPDX-License-Identifier: Apache-2.0 */
/*
 * What a module family is, as its documentation gives it, for the tests
 * shared by every family: image size, OTP blocks, export file, power
 * steps, the record fields its entries write, and what sets it apart
 * from the others as attributes. Each family writes its own, as literals
 * from the documented offsets, in its test folder (tests/<family>/facts.h);
 * the registry lists them (family_facts_registry.h, written by
 * tests/CMakeLists.txt), so a shared test asks an attribute, never a family.
 */
#pragma once

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "frame/layout_types.h"
#include "tests/kit/record.h"

namespace camtest {

struct Block {
	const char *name;
	size_t flag, first, last, checksum;
	calib_record fills = calib_record::none; /* the record the library fills from it */
};

struct ExportFile {
	const char *name;
	size_t first; /* OTP bytes first..first + size - 1 are the file */
	size_t size;
};

/* The white-balance words, big-endian, x1024. */
struct AwbWords {
	size_t r_over_gr, b_over_gr, gb_over_gr;
};

/* What the family's sample image holds in its AF block (OTP words at 68 and 70). */
struct SampleAf {
	unsigned infinity, macro, tolerance; /* 0: no nominal codes given */
	unsigned min_stroke;		     /* macro above infinity by more than this */
};

/* How the library widens the OTP macro code: margin + stroke * per_stroke more, at most 1023. */
struct AfWidening {
	double margin;
	double per_stroke;
};

struct FamilyFacts {
	const char *family; /* its folder, as the registry (cmake/modules.cmake) names it */
	const char *text;   /* the kind of module, as camhost names it: "an <text> image" */
	size_t image_bytes;
	std::vector<Block> blocks;
	ExportFile export_file;
	std::vector<std::string> power_up;
	std::vector<std::string> power_down;
	const char *actuator; /* the actuator library its modules drive; nullptr: fixed focus */

	/* The identity: module id, year - 2000, month, day at OTP bytes 1-4. */
	bool exports_module_info;    /* the library fills module_info_t */
	const char *identity_source; /* camhost run's "source" of the identity */
	const char *identity_block;  /* the block the bytes lie in; nullptr: outside every block */
	size_t lot_serial_at; /* camhost image --lot numbers its dumps here, 3 bytes; 0: nowhere */

	AwbWords awb;
	size_t lsc_grid; /* the first grid point: 17 x 13 points of R, Gr, Gb, B words */

	bool has_af;	   /* AF codes: is_afc, the run report's af */
	bool has_pdaf;	   /* the PDAF maps */
	bool has_dual_aec; /* the dual-camera AEC block: is_dual, the record's dual_aec */
	std::optional<SampleAf> sample_af;
	std::optional<AfWidening> af_widening;

	const char *third_entry;  /* after format and items: "autofocus" or "lensshading" */
	bool items_write_is_dual; /* the items entry writes is_dual (232); else the host keeps it */
};

/* The documented record ranges a format call of the family may write. */
inline std::vector<Range> format_writes(const FamilyFacts &f)
{
	std::vector<Range> out = ranges::lsc_tables();
	out.push_back(ranges::kWbCalib);
	if (f.has_af)
		out.push_back(ranges::kAfCalib);
	if (f.has_pdaf)
		for (const Range &r : ranges::pdaf())
			out.push_back(r);
	if (f.has_dual_aec)
		out.push_back(ranges::kDualAec);
	return out;
}

/* The documented record range the items entry writes: calib_items, with or without is_dual. */
inline Range items_writes(const FamilyFacts &f)
{
	return f.items_write_is_dual ? ranges::kCalibItems : Range{ 208, 24 };
}

inline const Block &block_named(const FamilyFacts &f, const std::string &name)
{
	for (const Block &b : f.blocks)
		if (name == b.name)
			return b;
	abort();
}

/* The block whose bytes (first..last) hold an offset; nullptr when none does. */
inline const Block *block_holding(const FamilyFacts &f, size_t offset)
{
	for (const Block &b : f.blocks)
		if (b.first <= offset && offset <= b.last)
			return &b;
	return nullptr;
}

} // namespace camtest
