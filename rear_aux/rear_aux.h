/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Entry points and internal steps of the rear auxiliary module library.
 * The AWB, LSC and PDAF steps, the validity flags and the exported
 * identity objects are those of rear/blocks.h.
 */
#pragma once

#include "frame/eeprom_ctrl.h"
#include "frame/eeprom_lib_desc.h"
#include "frame/module_name.h"

EEPROM_EXPORT void EEPROM_FN(_eeprom_format_calibration_data)(eeprom_ctrl_t *ctrl);
EEPROM_EXPORT void EEPROM_FN(_eeprom_get_calibration_items)(eeprom_ctrl_t *ctrl);
EEPROM_EXPORT const eeprom_lib_desc_t *EEPROM_FN(_eeprom_open_lib)(void);

/* Reached through descriptor slot 2 only; runs the crosstalk export first. */
int EEPROM_FN(_autofocus_calibration)(eeprom_ctrl_t *ctrl);

/* Copies a valid crosstalk block into its side file. */
void EEPROM_FN(_eeprom_get_crosstalk)(const eeprom_ctrl_t *ctrl);
