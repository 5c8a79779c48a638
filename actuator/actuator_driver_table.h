/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Actuator driver table: a voice-coil focus actuator and its driver chip
 * as the camera host drives it. Two layouts exist, with 64- or 70-byte
 * name fields; every later field moves by 12 bytes between them. The
 * tuning block is what the rear EEPROM libraries' AF adjustments rewrite,
 * always through a record in the 70-byte layout.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/abi.h"
#include "frame/reg_setting.h"

inline constexpr unsigned kActuatorRegions = 5;
inline constexpr unsigned kThresholdLists = 2;
inline constexpr unsigned kThresholdsPerList = 8;
inline constexpr unsigned kInitSettingsRoom = 240;
/* The 192-byte drive rule area, read as twelve 16-byte rules. */
inline constexpr unsigned kDriveRulesRoom = 12;

struct region_params_t {
	uint16_t step_bound[2];	/* [0] macro-side upper bound, [1] infinity-side lower bound */
	uint16_t code_per_step;	/* codes per step, scaled by qvalue */
	uint8_t reserved[2];
	uint32_t qvalue;	/* only the low 16 bits are ever read */
};

struct move_param_t {
	uint32_t limit;
	uint32_t period;
	uint32_t control;
};

struct actuator_tuning_t {
	uint16_t threshold_count[kThresholdLists];
	uint16_t step_thresholds[kThresholdLists][kThresholdsPerList];
	int16_t initial_code;
	uint16_t region_size;
	region_params_t region_params[kActuatorRegions];
	move_param_t move_params[kThresholdLists][kThresholdsPerList][kActuatorRegions];
};

struct drive_rule_t {
	uint32_t rule_a;
	uint32_t rule_b;
	uint32_t rule_c;
	uint32_t rule_d;
};

template <size_t NameLength>
struct actuator_driver_table_layout {
	char vendor_name[NameLength];
	char actuator_name[NameLength];
	uint32_t bus_address;	/* 8-bit form: the 7-bit address shifted left by one */
	uint32_t option_a;
	uint32_t option_b;
	uint32_t option_c;
	uint32_t option_d;
	uint32_t option_e;
	uint32_t drive_rule_count;
	drive_rule_t drive_rules[kDriveRulesRoom];
	uint32_t init_count;
	reg_setting_t init_settings[kInitSettingsRoom];
	uint8_t reserved_after_init[8];
	actuator_tuning_t tuning;
};

/* The layout that the host hands the EEPROM libraries. */
using actuator_driver_table_t = actuator_driver_table_layout<70>;
/* The older layout with 64-byte names. */
using actuator_driver_table64_t = actuator_driver_table_layout<64>;

static_assert(sizeof(region_params_t) == 12);
static_assert(offsetof(region_params_t, code_per_step) == 4);
static_assert(offsetof(region_params_t, qvalue) == 8);
static_assert(sizeof(move_param_t) == 12);
static_assert(sizeof(drive_rule_t) * kDriveRulesRoom == 192);
static_assert(sizeof(actuator_tuning_t) == 1060);
static_assert(offsetof(actuator_tuning_t, step_thresholds) == 4);
static_assert(offsetof(actuator_tuning_t, initial_code) == 36);
static_assert(offsetof(actuator_tuning_t, region_size) == 38);
static_assert(offsetof(actuator_tuning_t, region_params) == 40);
static_assert(offsetof(actuator_tuning_t, move_params) == 100);

static_assert(sizeof(actuator_driver_table_t) == 7192);
static_assert(offsetof(actuator_driver_table_t, actuator_name) == 70);
static_assert(offsetof(actuator_driver_table_t, bus_address) == 140);
static_assert(offsetof(actuator_driver_table_t, option_a) == 144);
static_assert(offsetof(actuator_driver_table_t, option_e) == 160);
static_assert(offsetof(actuator_driver_table_t, drive_rule_count) == 164);
static_assert(offsetof(actuator_driver_table_t, drive_rules) == 168);
static_assert(offsetof(actuator_driver_table_t, init_count) == 360);
static_assert(offsetof(actuator_driver_table_t, init_settings) == 364);
static_assert(offsetof(actuator_driver_table_t, tuning) == 6132);
static_assert(offsetof(actuator_driver_table_t, tuning.initial_code) == 6168);
static_assert(offsetof(actuator_driver_table_t, tuning.region_size) == 6170);
static_assert(offsetof(actuator_driver_table_t, tuning.region_params) == 6172);
static_assert(offsetof(actuator_driver_table_t, tuning.region_params[0].step_bound[1]) == 6174);
static_assert(offsetof(actuator_driver_table_t, tuning.region_params[0].code_per_step) == 6176);
static_assert(offsetof(actuator_driver_table_t, tuning.region_params[0].qvalue) == 6180);
static_assert(offsetof(actuator_driver_table_t, tuning.move_params) == 6232);

static_assert(sizeof(actuator_driver_table64_t) == 7180);
static_assert(offsetof(actuator_driver_table64_t, actuator_name) == 64);
static_assert(offsetof(actuator_driver_table64_t, bus_address) == 128);
static_assert(offsetof(actuator_driver_table64_t, option_a) == 132);
static_assert(offsetof(actuator_driver_table64_t, option_e) == 148);
static_assert(offsetof(actuator_driver_table64_t, drive_rule_count) == 152);
static_assert(offsetof(actuator_driver_table64_t, drive_rules) == 156);
static_assert(offsetof(actuator_driver_table64_t, init_count) == 348);
static_assert(offsetof(actuator_driver_table64_t, init_settings) == 352);
static_assert(offsetof(actuator_driver_table64_t, tuning) == 6120);
static_assert(offsetof(actuator_driver_table64_t, tuning.initial_code) == 6156);
static_assert(offsetof(actuator_driver_table64_t, tuning.region_size) == 6158);
static_assert(offsetof(actuator_driver_table64_t, tuning.region_params) == 6160);
static_assert(offsetof(actuator_driver_table64_t, tuning.move_params) == 6220);

/*
 * The one symbol an actuator library exports: the address of its table,
 * in whichever of the two layouts that library uses. The host knows the
 * layout from the library it loaded.
 */
extern "C" __attribute__((visibility("default"))) const void *actuator_driver_open_lib(void);
