// SPDX-License-Identifier: Apache-2.0
/*
 * Front module: the descriptor the camera host binds to. The front
 * library has no AF adjustment, so slot 2 stays null.
 */
#include "front/layout.h"
#include "front/front.h"

namespace {

constexpr eeprom_lib_desc_t kDescriptor =
	make_eeprom_lib_desc(kFrontAccess, EEPROM_FN(_eeprom_get_calibration_items),
			     EEPROM_FN(_eeprom_format_calibration_data), nullptr);

} // namespace

const eeprom_lib_desc_t *EEPROM_FN(_eeprom_open_lib)(void)
{
	return &kDescriptor;
}
