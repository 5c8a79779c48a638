// SPDX-License-Identifier: Apache-2.0
#include "fuzz/families.h"

namespace camfuzz {

namespace {

using camhost::module_kind;

/*
 * The buffer sizes that end right after each block's checksum byte; the
 * rear kinds' identity bytes, which no checksum covers, come first.
 */
std::vector<uint32_t> block_extents(module_kind kind)
{
	std::vector<uint32_t> extents;
	if (kind != module_kind::front)
		extents.push_back(camhost::rear_map::kDay + 1);
	for (const camhost::otp_block_layout &b : camhost::blocks_of(kind))
		extents.push_back(b.checksum + 1);
	return extents;
}

family make_family(module_kind kind, std::span<const doc_range> format_writes,
		   std::span<const doc_range> items_writes, std::span<const doc_range> third_writes)
{
	const camhost::export_layout e = camhost::export_of(kind);
	return {
		.name = camhost::family_name(kind),
		.kind = kind,
		.module = camhost::family_module(kind).name,
		.read_size = camhost::image_bytes(kind),
		.extents = block_extents(kind),
		.rear = kind != module_kind::front,
		.reports_dual = kind == module_kind::rear_main,
		.format_writes = format_writes,
		.items_writes = items_writes,
		.third_writes = third_writes,
		.export_file = e.file,
		.export_first = e.first,
		.export_bytes = e.bytes,
	};
}

} // namespace

const family &family_of(module_kind kind)
{
	/* The rear AF adjustments write only the actuator record. */
	static const family kRearMain = make_family(module_kind::rear_main, kRearMainFormatWrites,
						    written::kCalibItems, {});
	static const family kRearAux = make_family(module_kind::rear_aux, kRearAuxFormatWrites,
						   written::kCalibItems, {});
	static const family kFront = make_family(module_kind::front, kFrontFormatWrites,
						 written::kCalibItemsButDual, written::kLscTables);
	switch (kind) {
	case module_kind::rear_main:
		return kRearMain;
	case module_kind::rear_aux:
		return kRearAux;
	case module_kind::front:
		break;
	}
	return kFront;
}

} // namespace camfuzz
