/* SPDX-License-Identifier: Apache-2.0 */
/*
 * EEPROM dump -> the JSON description that camhost image --from reads,
 * exactly: building the description again gives the dump byte for byte,
 * whatever its flags, checksums and reserved bytes hold. And the field by
 * field difference of two dumps. The format is documented in
 * docs/camhost.md.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/modules.h"

namespace camhost {

/*
 * The description of image, which holds exactly the family's image_bytes (frame/layout_types.h).
 * Keys keep the order of the documented format; comment may be empty.
 */
nlohmann::ordered_json describe_image(const module_desc &module, std::span<const uint8_t> image,
				      const std::string &comment = {});

/*
 * The description as text for editing: one key a line, short objects on
 * one line, grids in rows of 17 points.
 */
std::string description_text(const nlohmann::ordered_json &description);

/*
 * One line per field whose stored value differs between a and b ("awb.r_over_gr:
 * 0.599609375 -> 0.625"), contiguous opaque bytes as one line. Both hold
 * exactly the family's image_bytes (frame/layout_types.h). Empty when the dumps are the same.
 */
std::vector<std::string> diff_images(const module_desc &module, std::span<const uint8_t> a,
				     std::span<const uint8_t> b);

} // namespace camhost
