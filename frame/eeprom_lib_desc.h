/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The EEPROM library descriptor that <module>_eeprom_open_lib hands the
 * camera host: the entry points to call with the control record, and how
 * to power the module and read its EEPROM. The types only: each family's
 * power and read values are in its folder's layout.h (one folder a
 * family), beside its OTP layout.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/abi.h"
#include "frame/eeprom_ctrl.h"
#include "frame/reg_setting.h"

inline constexpr unsigned kPowerStepsRoom = 12;
inline constexpr unsigned kMapSettingsRoom = 80;
inline constexpr unsigned kMapsRoom = 8;

enum power_step_kind : int32_t {
	POWER_CLOCK = 0,
	POWER_LINE = 1,
	POWER_SUPPLY = 2,
};

inline constexpr int32_t kLineLow = 0;
inline constexpr int32_t kLineHigh = 2;
inline constexpr int32_t kClock24MHz = 24000000;

struct power_step_t {
	int32_t kind;	/* enum power_step_kind */
	uint32_t index;	/* clock, line or supply rail, in the host's numbering */
	int32_t value;	/* clock rate in Hz, line level, or 0 for a supply */
	uint32_t delay;
};

struct eeprom_map_t {
	uint32_t slave_addr;	/* 8-bit form */
	reg_setting_t settings[kMapSettingsRoom];
	uint32_t setting_count;
};

/* Slots 3 and 4: the host utility library's functions, never called here. */
using eeprom_util_fn = void (*)(void *);

struct eeprom_lib_desc_t {
	void (*get_calibration_items)(eeprom_ctrl_t *ctrl);
	void (*format_calibration_data)(eeprom_ctrl_t *ctrl);
	int (*autofocus_calibration)(eeprom_ctrl_t *ctrl);
	eeprom_util_fn whitebalance_calibration;
	eeprom_util_fn lensshading_calibration;
	uint32_t reserved_slots[3];
	power_step_t power_up_sequence[kPowerStepsRoom];
	uint32_t power_up_count;
	power_step_t power_down_sequence[kPowerStepsRoom];
	uint32_t power_down_count;
	uint32_t bus_setting;
	eeprom_map_t maps[kMapsRoom];
	uint32_t map_count;
};

static_assert(sizeof(power_step_t) == 16);
static_assert(offsetof(power_step_t, index) == 4);
static_assert(offsetof(power_step_t, value) == 8);
static_assert(offsetof(power_step_t, delay) == 12);
static_assert(sizeof(eeprom_map_t) == 1928);
static_assert(offsetof(eeprom_map_t, settings) == 4);
static_assert(offsetof(eeprom_map_t, setting_count) == 1924);

static_assert(!kHostAbi32 || sizeof(eeprom_lib_desc_t) == 15856);
static_assert(!kHostAbi32 || offsetof(eeprom_lib_desc_t, get_calibration_items) == 0);
static_assert(!kHostAbi32 || offsetof(eeprom_lib_desc_t, format_calibration_data) == 4);
static_assert(!kHostAbi32 || offsetof(eeprom_lib_desc_t, autofocus_calibration) == 8);
static_assert(!kHostAbi32 || offsetof(eeprom_lib_desc_t, whitebalance_calibration) == 12);
static_assert(!kHostAbi32 || offsetof(eeprom_lib_desc_t, lensshading_calibration) == 16);
static_assert(!kHostAbi32 || offsetof(eeprom_lib_desc_t, reserved_slots) == 20);
static_assert(!kHostAbi32 || offsetof(eeprom_lib_desc_t, power_up_sequence) == 32);
static_assert(!kHostAbi32 || offsetof(eeprom_lib_desc_t, power_up_count) == 224);
static_assert(!kHostAbi32 || offsetof(eeprom_lib_desc_t, power_down_sequence) == 228);
static_assert(!kHostAbi32 || offsetof(eeprom_lib_desc_t, power_down_count) == 420);
static_assert(!kHostAbi32 || offsetof(eeprom_lib_desc_t, bus_setting) == 424);
static_assert(!kHostAbi32 || offsetof(eeprom_lib_desc_t, maps) == 428);
static_assert(!kHostAbi32 || offsetof(eeprom_lib_desc_t, maps[0].settings) == 432);
static_assert(!kHostAbi32 || offsetof(eeprom_lib_desc_t, maps[0].setting_count) == 2352);
static_assert(!kHostAbi32 || offsetof(eeprom_lib_desc_t, map_count) == 15852);

/* What differs between the three module families: each one's layout.h holds its values. */
struct eeprom_family_desc {
	power_step_t power_up[kPowerStepsRoom];
	uint32_t power_up_count;
	power_step_t power_down[kPowerStepsRoom];
	uint32_t power_down_count;
	uint32_t bus_setting;
	uint32_t slave_addr;
	reg_setting_t read;
};

constexpr power_step_t power_line(uint32_t index, int32_t level, uint32_t delay)
{
	return { .kind = POWER_LINE, .index = index, .value = level, .delay = delay };
}

constexpr power_step_t power_supply(uint32_t index, uint32_t delay)
{
	return { .kind = POWER_SUPPLY, .index = index, .value = 0, .delay = delay };
}

constexpr power_step_t power_clock(uint32_t index, int32_t rate, uint32_t delay)
{
	return { .kind = POWER_CLOCK, .index = index, .value = rate, .delay = delay };
}

/* One contiguous read from EEPROM address 0, two address bytes, byte items. */
constexpr reg_setting_t eeprom_read_from_start(uint32_t bytes, uint32_t delay)
{
	return { .address = 0, .address_width = 2, .value = bytes, .value_width = 1,
		 .operation = REG_OP_READ, .delay = delay };
}

extern "C" void eeprom_whitebalance_calibration(void *);
extern "C" void eeprom_lensshading_calibration(void *);

template <size_t N>
constexpr void copy_steps(power_step_t (&to)[N], const power_step_t (&from)[N])
{
	for (size_t i = 0; i < N; i++)
		to[i] = from[i];
}

/*
 * The descriptor of one library: its family's power and read description
 * and its own entry points. Evaluated at compile time; the util slots are
 * relocated at load time and the object then lives in RELRO.
 */
constexpr eeprom_lib_desc_t make_eeprom_lib_desc(const eeprom_family_desc &family,
						 void (*get_items)(eeprom_ctrl_t *),
						 void (*format)(eeprom_ctrl_t *),
						 int (*autofocus)(eeprom_ctrl_t *))
{
	eeprom_lib_desc_t desc{};
	desc.get_calibration_items = get_items;
	desc.format_calibration_data = format;
	desc.autofocus_calibration = autofocus;
	desc.whitebalance_calibration = eeprom_whitebalance_calibration;
	desc.lensshading_calibration = eeprom_lensshading_calibration;
	copy_steps(desc.power_up_sequence, family.power_up);
	desc.power_up_count = family.power_up_count;
	copy_steps(desc.power_down_sequence, family.power_down);
	desc.power_down_count = family.power_down_count;
	desc.bus_setting = family.bus_setting;
	desc.maps[0].slave_addr = family.slave_addr;
	desc.maps[0].settings[0] = family.read;
	desc.maps[0].setting_count = 1;
	desc.map_count = 1;
	return desc;
}
