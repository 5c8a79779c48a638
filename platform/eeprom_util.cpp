// SPDX-License-Identifier: Apache-2.0
/*
 * Host utility library stand-in. The EEPROM libraries only take the
 * addresses of these two functions for their descriptors.
 */
extern "C" {

__attribute__((visibility("default"))) void eeprom_whitebalance_calibration(void *) {}

#ifndef EEPROM_UTIL_WITHOUT_LENSSHADING
__attribute__((visibility("default"))) void eeprom_lensshading_calibration(void *) {}
#endif
}
