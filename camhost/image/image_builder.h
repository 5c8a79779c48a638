/* SPDX-License-Identifier: Apache-2.0 */
/*
 * EEPROM images built from a JSON description of a module's calibration,
 * with flag bytes and checksums filled in. The description format is
 * documented in docs/camhost.md.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camhost/image/description_file.h"
#include "model/modules.h"

namespace camhost {

struct image_options {
	std::vector<std::string> empty;	 /* blocks left empty: flag 0, no data */
	std::vector<std::string> broken; /* blocks whose checksum byte is made wrong */
	bool fix_checksums = false;	 /* compute every checksum, ignoring "checksum" keys */
};

/*
 * Throws description_error on a description that does not fit the module's
 * family, input_error on a bad --empty or --break.
 */
std::vector<uint8_t> build_image(const module_desc &module, const nlohmann::json &description,
				 const image_options &options = {});

/* Parses JSON text; name says where it came from, for messages. */
nlohmann::json parse_description(const std::string &text, const std::string &name);

} // namespace camhost
