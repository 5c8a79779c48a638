/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Every function of an EEPROM library carries the module name it is built
 * for (EEPROM_MODULE, set per library by the build). These macros paste
 * that name into identifiers; __func__ then prints it in the log lines.
 */
#pragma once

#ifndef EEPROM_MODULE
#error "EEPROM_MODULE must name the module this library is built for"
#endif

#define EEPROM_PASTE_(a, b) a##b
#define EEPROM_PASTE(a, b) EEPROM_PASTE_(a, b)
/* EEPROM_FN(_checksum) is <module>_checksum. */
#define EEPROM_FN(suffix) EEPROM_PASTE(EEPROM_MODULE, suffix)

#define EEPROM_EXPORT extern "C" __attribute__((visibility("default")))
