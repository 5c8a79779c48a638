/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Entry points and internal steps of the front module library. The front
 * library logs plain lines and ERROR lines only, all at error priority,
 * and keeps no log level.
 */
#pragma once

#include <cstdint>

#include "frame/eeprom_ctrl.h"
#include "frame/eeprom_lib_desc.h"
#include "frame/module_name.h"
#include "frame/otp.h"

EEPROM_EXPORT void EEPROM_FN(_eeprom_format_calibration_data)(eeprom_ctrl_t *ctrl);
EEPROM_EXPORT void EEPROM_FN(_eeprom_get_calibration_items)(eeprom_ctrl_t *ctrl);
EEPROM_EXPORT void EEPROM_FN(_eeprom_format_lensshading)(eeprom_ctrl_t *ctrl);
EEPROM_EXPORT const eeprom_lib_desc_t *EEPROM_FN(_eeprom_open_lib)(void);

/* Run by the items entry after its report. */
void EEPROM_FN(_eeprom_get_crosstalk)(const eeprom_ctrl_t *ctrl);

/* Validity flags: 0 at load, only ever set to 1 while the library stays loaded. */
extern uint8_t g_wbc_valid;
extern uint8_t g_lsc_valid;
