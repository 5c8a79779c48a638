// SPDX-License-Identifier: Apache-2.0
/*
 * Rear auxiliary module: the descriptor the camera host binds to.
 */
#include "rear_aux/layout.h"
#include "rear_aux/rear_aux.h"

namespace {

constexpr eeprom_lib_desc_t kDescriptor = make_eeprom_lib_desc(
	kRearAuxAccess, EEPROM_FN(_eeprom_get_calibration_items),
	EEPROM_FN(_eeprom_format_calibration_data), EEPROM_FN(_autofocus_calibration));

} // namespace

const eeprom_lib_desc_t *EEPROM_FN(_eeprom_open_lib)(void)
{
	return &kDescriptor;
}
