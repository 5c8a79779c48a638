/* SPDX-License-Identifier: Apache-2.0 */
/*
 * camhost fields: a family's description as a list, one field a line or
 * as JSON. Each OTP block's flag and checksum bytes are listed as fields
 * of the block's key (awb.flag, awb.checksum), around its other fields.
 * docs/camhost.md has the columns and keys.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/layout_types.h"

namespace camhost {

struct listed_field {
	std::string name;  /* dotted, as camhost describe writes it: "awb.r_over_gr" */
	std::string block; /* the OTP block that seals it; empty for the rear identity */
	uint32_t offset;
	uint32_t size; /* bytes of one value */
	uint32_t count;
	uint32_t stride;
	field_encoding encoding;
	std::string unit;
	std::string meaning;
	field_scale scale;
	field_range range;
	field_grid grid;
	/* A checksum: the first and last byte it covers. */
	std::optional<std::pair<uint32_t, uint32_t>> covers;
};

/* In the description's order, each block's flag first and its checksum last. */
std::vector<listed_field> listed_fields(const family_layout &layout);

/* One line a field under a header line, in aligned columns. */
std::string fields_text(const family_layout &layout);

nlohmann::ordered_json fields_json(const family_layout &layout);

} // namespace camhost
