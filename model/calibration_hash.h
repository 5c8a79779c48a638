/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The calibration hash of a dump: 64-bit FNV-1a (model/content_hash.h)
 * over the bytes of every block of the kind's table (model/modules.h),
 * flag to checksum, in OTP order, leaving out the block that holds the
 * module identity. Two modules whose calibration was copied from one to
 * the other have the same calibration hash even when the copier changed
 * the module id and date: the rear identity, bytes 1-4, lies outside every
 * block; the front one is the module information block (bytes 0-36, its
 * checksum follows from the identity).
 */
#pragma once

#include <cstdint>
#include <span>

#include "model/content_hash.h"
#include "model/modules.h"

namespace camhost {

/* True when the block covers the byte that holds the module id. */
inline bool holds_identity(const family_layout &layout, const layout_block &block)
{
	const uint32_t id = find_layout_field(layout.fields, "identity", "module_id")->offset;
	return block.bytes.flag <= id && id <= block.bytes.checksum;
}

/* image holds at least layout.image_bytes bytes. */
inline uint64_t calibration_hash(const family_layout &layout, std::span<const uint8_t> image)
{
	uint64_t h = kFnvOffsetBasis;
	for (const layout_block &b : layout.blocks)
		if (!holds_identity(layout, b))
			h = content_hash(image.subspan(b.bytes.flag,
						       b.bytes.checksum - b.bytes.flag + 1),
					 h);
	return h;
}

} // namespace camhost
