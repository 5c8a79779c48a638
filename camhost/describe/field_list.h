/* SPDX-License-Identifier: Apache-2.0 */
/*
 * camhost fields: a family's description as a list, one field a line or
 * as JSON. Each OTP block's flag and checksum bytes are listed as fields
 * of the block's key (awb.flag, awb.checksum), around its other fields.
 * docs/camhost.md has the columns and keys.
 */
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "frame/layout_types.h"

namespace camhost {

/* In the description's order, each block's flag first and its checksum last. */
nlohmann::ordered_json fields_json(const family_layout &layout);

/* The same list, one line a field under a header line, in aligned columns. */
std::string fields_text(const family_layout &layout);

} // namespace camhost
