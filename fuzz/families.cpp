// SPDX-License-Identifier: Apache-2.0
#include "fuzz/families.h"

#include <deque>
#include <stdexcept>
#include <string>

namespace camfuzz {

namespace {

/*
 * The buffer sizes that end right after each block's checksum byte; the
 * identity bytes, when no checksum covers them (the rear families), come
 * first.
 */
std::vector<uint32_t> block_extents(const family_layout &layout)
{
	std::vector<uint32_t> extents;
	if (!sealing_layout_block(layout, "identity")) {
		uint32_t end = 0;
		for (const layout_field &f : layout.fields)
			if (std::string_view(f.key) == "identity")
				end = std::max(end, f.offset + 1);
		extents.push_back(end);
	}
	for (const layout_block &b : layout.blocks)
		extents.push_back(otp_block_extent(b.bytes));
	return extents;
}

namespace ranges = camtest::ranges;

/* The front library leaves is_dual (232) alone. */
constexpr doc_range kCalibItemsButDual = { 208, 24 };

/* What the format entry writes of a record that a block fills. */
std::vector<doc_range> record_writes(calib_record record)
{
	switch (record) {
	case calib_record::none:
		break;
	case calib_record::white_balance:
		return { ranges::kWbCalib };
	case calib_record::lens_shading:
		return ranges::lsc_tables();
	case calib_record::af:
		return { ranges::kAfCalib };
	case calib_record::pdaf:
		return ranges::pdaf();
	case calib_record::dual_aec:
		return { ranges::kDualAec };
	}
	return {};
}

/* What the format entry writes: the record of each block that fills one. */
std::vector<doc_range> format_writes(const family_layout &layout)
{
	std::vector<doc_range> writes;
	for (const layout_block &b : layout.blocks) {
		const std::vector<doc_range> record = record_writes(b.fills);
		writes.insert(writes.end(), record.begin(), record.end());
	}
	return writes;
}

family make_family(const family_layout &layout)
{
	const layout_export &e = layout.exports.front();
	const bool rear = family_fills(layout, calib_record::af);
	/* The rear AF adjustments write only the actuator record; the front's third entry formats lens shading. */
	return {
		.name = layout.family,
		.layout = &layout,
		.module = camhost::family_module(layout).name,
		.read_size = layout.image_bytes,
		.extents = block_extents(layout),
		.rear = rear,
		.reports_dual = family_fills(layout, calib_record::dual_aec),
		.format_writes = format_writes(layout),
		.items_writes = { rear ? ranges::kCalibItems : kCalibItemsButDual },
		.third_writes = rear ? std::vector<doc_range>() : ranges::lsc_tables(),
		.export_file = e.file,
		.export_first = e.first,
		.export_bytes = e.bytes,
	};
}

} // namespace

const family &family_named(std::string_view name)
{
	/* Built once each, at first use: the harness keeps a reference. */
	static std::deque<family> made;
	for (const family &f : made)
		if (name == f.name)
			return f;
	for (const family_layout *layout : camhost::all_families())
		if (name == layout->family)
			return made.emplace_back(make_family(*layout));
	throw std::logic_error("no family " + std::string(name) +
			       " in the registry (cmake/modules.cmake)");
}

} // namespace camfuzz
