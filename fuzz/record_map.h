/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The control record as the fuzz targets check it: the documented byte
 * ranges that each entry point may write, at the documented 32-bit ARM
 * offsets, and their place in this build's record (the record offset). A 64-bit build widens
 * raw_data and actuator_tuning by four bytes each and moves what follows.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "actuator/actuator_driver_table.h"
#include "frame/eeprom_ctrl.h"

namespace camfuzz {

constexpr size_t record_offset(size_t documented)
{
	if (sizeof(void *) == 4 || documented < 44)
		return documented;
	return documented < 200 ? documented + 4 : documented + 8;
}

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

struct doc_range {
	size_t offset; /* documented offset */
	size_t length;
};

namespace written {

inline constexpr doc_range kCalibItems[] = { { 208, 28 } };
/* The front library leaves is_dual (232) alone. */
inline constexpr doc_range kCalibItemsButDual[] = { { 208, 24 } };

/* Each table's mesh_size and gains; the two bytes after mesh_size stay. */
inline constexpr doc_range kLscTables[] = {
	{ 412, 2 },  { 416, 3536 },  { 3952, 2 },  { 3956, 3536 },
	{ 7492, 2 }, { 7496, 3536 }, { 11032, 2 }, { 11036, 3536 },
};

inline constexpr doc_range kWbCalib[] = { { 264, 132 } };
inline constexpr doc_range kAfCalib[] = { { 396, 6 } };
inline constexpr doc_range kDualAec[] = { { 72196, 10 } };
/* version_num, map_width and map_height, gain entries 0-220, coefficients 0-47, extra words. */
inline constexpr doc_range kPdaf[] = {
	{ 73904, 2 }, { 73914, 4 }, { 73918, 442 }, { 74868, 442 }, { 75818, 96 }, { 76220, 6 },
};

} // namespace written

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
