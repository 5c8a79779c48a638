/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The built-in samples: camhost/samples/<module>.json, compiled into camhost
 * at build time. A run without --image builds its EEPROM image from the
 * module's description, byte for byte the image that the build writes to
 * <build>/camhost/samples/<module>.bin.
 */
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/modules.h"

namespace camhost {

/* The JSON text of the module's sample description. */
std::string_view sample_description(const module_desc &module);
std::vector<uint8_t> sample_image(const module_desc &module);

} // namespace camhost
