/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The camera host's control record, eeprom_ctrl_t, and its calibration
 * blocks. The host allocates it, fills raw_data/raw_size and
 * actuator_tuning, and passes it to every EEPROM entry point. Bytes that
 * no field names belong to the host and are kept as opaque space so that
 * the listed offsets hold.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "frame/abi.h"

/*
 * The actuator record is only pointed at here; its layout is in
 * actuator/actuator_driver_table.h, which includes frame/ in turn and
 * repeats this alias (a different type there would not compile).
 */
template <size_t NameLength>
struct actuator_driver_table_layout;
using actuator_driver_table_t = actuator_driver_table_layout<70>;

inline constexpr unsigned kWbRatioCopies = 16;
inline constexpr unsigned kGridRows = 13;
inline constexpr unsigned kGridColumns = 17;
inline constexpr unsigned kGridPoints = kGridRows * kGridColumns; /* 221 */
inline constexpr unsigned kLscTableCount = 4;
inline constexpr unsigned kPdafGainRoom = 475;
inline constexpr unsigned kPdConversionCoeffs = 48;
inline constexpr unsigned kPdafExtraWords = 3;

/* Lowest offset that no library touches; the host's record is at least this long. */
inline constexpr size_t kCtrlTouchedEnd = 76226;

struct calib_items_t {
	int32_t is_insensor;
	int32_t is_afc;
	int32_t is_wbc;
	int32_t is_lsc;
	int32_t is_dpc;
	int32_t is_ois;
	int32_t is_dual;
};

struct wb_calib_t {
	float r_over_gr[kWbRatioCopies];
	float b_over_gr[kWbRatioCopies];
	float gr_over_gb;
};

/* kNoAfCalibration in all three fields: no AF calibration found. */
inline constexpr uint16_t kNoAfCalibration = 0xffff;

struct af_calib_t {
	int16_t macro_dac;
	int16_t infinity_dac;
	int16_t starting_dac;
};

struct lsc_table_t {
	uint16_t mesh_size;
	uint8_t reserved[2];
	float r_gain[kGridPoints];
	float gr_gain[kGridPoints];
	float gb_gain[kGridPoints];
	float b_gain[kGridPoints];
};

/* Memory order; the OTP stores the same values in another order. */
struct dual_aec_t {
	uint16_t brightness_ratio;
	uint16_t ref_aux_gain;
	uint16_t ref_aux_linecount;
	uint16_t ref_master_gain;
	uint16_t ref_master_linecount;
};

struct pdaf_gain_t {
	uint16_t version_num;
	uint16_t offset_x;
	uint16_t offset_y;
	uint16_t ratio_x;
	uint16_t ratio_y;
	uint16_t map_width;
	uint16_t map_height;
	uint16_t left_gain[kPdafGainRoom];
	uint16_t right_gain[kPdafGainRoom];
};

/* pdaf_extra lies 201 entries past the start of pd_conversion_coeff. */
inline constexpr unsigned kPdConversionCoeffRoom = 201;

struct eeprom_ctrl_t {
	uint8_t host_0[40];
	const uint8_t *raw_data;
	uint32_t raw_size;
	uint8_t host_48[148];
	actuator_driver_table_t *actuator_tuning;
	uint8_t host_200[8];
	calib_items_t calib_items;
	uint8_t host_236[28];
	wb_calib_t wb_calib;
	af_calib_t af_calib;
	uint8_t host_402[10];
	lsc_table_t lsc_tables[kLscTableCount];
	uint8_t host_14572[72196 - 14572];
	dual_aec_t dual_aec;
	uint8_t host_72206[73904 - 72206];
	pdaf_gain_t pdaf_gain;
	int16_t pd_conversion_coeff[kPdConversionCoeffRoom];
	uint16_t pdaf_extra[kPdafExtraWords];
};

/* The record's gains and ratios are IEEE-754 single precision, as the host reads them. */
static_assert(std::numeric_limits<float>::is_iec559);
static_assert(sizeof(float) == 4);

static_assert(sizeof(calib_items_t) == 28);
static_assert(sizeof(wb_calib_t) == 132);
static_assert(sizeof(af_calib_t) == 6);
static_assert(sizeof(lsc_table_t) == 3540);
static_assert(offsetof(lsc_table_t, mesh_size) == 0);
static_assert(offsetof(lsc_table_t, r_gain) == 4);
static_assert(offsetof(lsc_table_t, gr_gain) == 888);
static_assert(offsetof(lsc_table_t, gb_gain) == 1772);
static_assert(offsetof(lsc_table_t, b_gain) == 2656);
static_assert(sizeof(dual_aec_t) == 10);
static_assert(sizeof(pdaf_gain_t) == 1914);
static_assert(offsetof(pdaf_gain_t, map_height) == 12);
static_assert(offsetof(pdaf_gain_t, left_gain) == 14);
static_assert(offsetof(pdaf_gain_t, right_gain) == 964);

static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, raw_data) == 40);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, raw_size) == 44);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, actuator_tuning) == 196);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, calib_items) == 208);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, calib_items.is_insensor) == 208);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, calib_items.is_afc) == 212);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, calib_items.is_wbc) == 216);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, calib_items.is_lsc) == 220);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, calib_items.is_dpc) == 224);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, calib_items.is_ois) == 228);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, calib_items.is_dual) == 232);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, wb_calib.r_over_gr) == 264);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, wb_calib.b_over_gr) == 328);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, wb_calib.gr_over_gb) == 392);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, af_calib.macro_dac) == 396);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, af_calib.infinity_dac) == 398);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, af_calib.starting_dac) == 400);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, lsc_tables[0]) == 412);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, lsc_tables[1]) == 3952);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, lsc_tables[2]) == 7492);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, lsc_tables[3]) == 11032);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, dual_aec.brightness_ratio) == 72196);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, dual_aec.ref_aux_gain) == 72198);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, dual_aec.ref_aux_linecount) == 72200);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, dual_aec.ref_master_gain) == 72202);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, dual_aec.ref_master_linecount) == 72204);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, pdaf_gain.version_num) == 73904);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, pdaf_gain.map_width) == 73914);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, pdaf_gain.map_height) == 73916);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, pdaf_gain.left_gain) == 73918);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, pdaf_gain.right_gain) == 74868);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, pd_conversion_coeff) == 75818);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, pdaf_extra) == 76220);
static_assert(!kHostAbi32 || offsetof(eeprom_ctrl_t, pdaf_extra) + sizeof(uint16_t) * kPdafExtraWords == kCtrlTouchedEnd);

/*
 * Identity of the last decoded module, exported by the rear libraries as
 * the data object module_info_t.
 */
struct module_identity_t {
	uint8_t module_id;
	uint8_t year;	/* year of manufacture minus 2000 */
	uint8_t month;
	uint8_t day;
};

static_assert(sizeof(module_identity_t) == 4);
static_assert(offsetof(module_identity_t, module_id) == 0);
static_assert(offsetof(module_identity_t, year) == 1);
static_assert(offsetof(module_identity_t, month) == 2);
static_assert(offsetof(module_identity_t, day) == 3);
