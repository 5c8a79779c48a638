/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Entry points and internal steps of the rear main module library.
 */
#pragma once

#include "frame/eeprom_ctrl.h"
#include "frame/eeprom_lib_desc.h"
#include "frame/module_name.h"

EEPROM_EXPORT void EEPROM_FN(_eeprom_format_calibration_data)(eeprom_ctrl_t *ctrl);
EEPROM_EXPORT void EEPROM_FN(_eeprom_get_calibration_items)(eeprom_ctrl_t *ctrl);
EEPROM_EXPORT const eeprom_lib_desc_t *EEPROM_FN(_eeprom_open_lib)(void);

/* Reached through descriptor slot 2 only. */
int EEPROM_FN(_autofocus_calibration)(eeprom_ctrl_t *ctrl);

void EEPROM_FN(_eeprom_format_dcdata)(eeprom_ctrl_t *ctrl);
void EEPROM_FN(_eeprom_format_arcsoft)(const eeprom_ctrl_t *ctrl);

/* Set when the dual-camera AEC block passes; reported as is_dual. */
extern uint8_t g_dual_valid;
