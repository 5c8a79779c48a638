/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Explains every block of an EEPROM image from the family's description:
 * flag, stored and expected checksum, decoded values and plausibility
 * warnings. No plug-in is involved.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "model/modules.h"

namespace camhost {

/*
 * One entry per block in OTP order, and the module identity. The image
 * must hold at least the family's image_bytes. report["valid"] is true when
 * every block's flag is 1 and its checksum matches.
 */
nlohmann::json check_image(const module_desc &module, std::span<const uint8_t> image);

/* "2019-06-15" from the OTP's year - 2000, month and day. */
std::string date_text(uint8_t year, uint8_t month, uint8_t day);

} // namespace camhost
