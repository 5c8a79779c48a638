/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Steps that the two rear module kinds decode alike: white balance, lens
 * shading and PDAF, at the offsets of rear/otp_map.h, with the
 * validity flags and the exported identity objects they share. Built into
 * each rear library under its own module name.
 */
#pragma once

#include <cstdint>

#include "frame/eeprom_ctrl.h"
#include "frame/module_name.h"
#include "frame/otp.h"

/* Validity flags: 0 at load, only ever set to 1 while the library stays loaded. */
extern uint8_t g_wbc_valid;
extern uint8_t g_afc_valid;
extern uint8_t g_lsc_valid;

EEPROM_EXPORT module_identity_t module_info_t;
EEPROM_EXPORT uint32_t af_data_t;

/* The rear main's AWB line reads "OTP:AWB:D65 ...", the auxiliary's "AWB:D65 ...". */
enum class awb_line_label { otp_d65, d65 };

void EEPROM_FN(_eeprom_format_wbdata)(eeprom_ctrl_t *ctrl, awb_line_label label);
void EEPROM_FN(_eeprom_format_lensshading)(eeprom_ctrl_t *ctrl);
void EEPROM_FN(_eeprom_format_pdafgain)(eeprom_ctrl_t *ctrl);

/*
 * The opening of both rear format entries: refuses a NULL record, logs the
 * buffer size, refuses a NULL or empty buffer. Lines name entry.
 */
bool rear_otp_buffer_usable(const char *entry, const eeprom_ctrl_t *ctrl);

/*
 * Stores the module identity, bytes 1-4, in module_info_t. False, with an
 * ERROR line naming fn, when the buffer is too short to hold it.
 */
bool rear_store_identity(const char *fn, const eeprom_ctrl_t *ctrl);

/* Writes 0xffff into the three AF fields: no AF calibration until decoded. */
void rear_clear_af_codes(af_calib_t &af);

/*
 * The common start of both AF steps: checks the AF block, stores the
 * measured codes (starting_dac = infinity_dac) and logs them. False when
 * the block is missing or invalid; lines name step.
 */
bool rear_decode_af_codes(const char *step, eeprom_ctrl_t *ctrl);

/* The items entry of both rear libraries; is_dual as the family reports it. */
void rear_report_calibration_items(const char *entry, eeprom_ctrl_t *ctrl, int32_t is_dual);

