/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The control record as the fuzz targets check it: the documented 32-bit
 * ARM offsets of tests/kit/record.h, whose ranges say what each entry point
 * may write, and their place in this build's record (the record offset). A
 * 64-bit build widens raw_data and actuator_tuning by four bytes each and
 * moves what follows.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "actuator/actuator_driver_table.h"
#include "frame/eeprom_ctrl.h"
#include "tests/kit/record.h"

namespace camfuzz {

using camtest::record_offset;
using doc_range = camtest::Range; /* at a documented offset */

/* Tie the documented offsets to the record type this build was compiled with. */
static_assert(record_offset(40) == offsetof(eeprom_ctrl_t, raw_data));
static_assert(record_offset(44) == offsetof(eeprom_ctrl_t, raw_size));
static_assert(record_offset(196) == offsetof(eeprom_ctrl_t, actuator_tuning));
static_assert(record_offset(208) == offsetof(eeprom_ctrl_t, calib_items));
static_assert(record_offset(264) == offsetof(eeprom_ctrl_t, wb_calib));
static_assert(record_offset(396) == offsetof(eeprom_ctrl_t, af_calib));
static_assert(record_offset(412) == offsetof(eeprom_ctrl_t, lsc_tables));
static_assert(record_offset(72196) == offsetof(eeprom_ctrl_t, dual_aec));
static_assert(record_offset(73904) == offsetof(eeprom_ctrl_t, pdaf_gain));
static_assert(record_offset(75818) == offsetof(eeprom_ctrl_t, pd_conversion_coeff));
static_assert(record_offset(76220) == offsetof(eeprom_ctrl_t, pdaf_extra));

/* Actuator record, 70-byte layout: what an AF adjustment may rewrite. */
inline constexpr size_t kActuatorInitialCode = 6168;
inline constexpr size_t kActuatorRegionSize = 6170;
inline constexpr size_t kActuatorRegionParamsOffset =
	6172; /* region_params[0]; 12 bytes per region */
inline constexpr size_t kActuatorRegionBytes = 12;
inline constexpr size_t kActuatorCodePerStep = 6176; /* region 0 */
inline constexpr size_t kActuatorQvalue = 6180;	     /* region 0 */
inline constexpr size_t kActuatorRecordBytes = 7192;
static_assert(sizeof(actuator_driver_table_t) == kActuatorRecordBytes);
static_assert(offsetof(actuator_driver_table_t, tuning.initial_code) == kActuatorInitialCode);
static_assert(offsetof(actuator_driver_table_t, tuning.region_params[0].qvalue) == kActuatorQvalue);

/*
 * The field of a record offset: "raw_size byte 0 (documented offset 44)",
 * "lsc_tables[1].bytes after mesh_size byte 1 (documented offset 3955)".
 */
std::string describe_record_byte(size_t at);

} // namespace camfuzz
