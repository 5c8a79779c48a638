/* SPDX-License-Identifier: Apache-2.0 */
/*
 * One bus transaction as the camera sensor host performs it. The EEPROM
 * read maps of the descriptors and the initialisation writes of the
 * actuator driver tables share this 24-byte layout.
 */
#pragma once

#include <cstddef>
#include <cstdint>

enum reg_operation : uint32_t {
	REG_OP_WRITE = 0,
	REG_OP_READ = 2,
};

struct reg_setting_t {
	uint32_t address;	/* register or memory address on the device */
	uint32_t address_width;	/* address bytes sent: 1 or 2 */
	uint32_t value;		/* written value, or byte count of a read */
	uint32_t value_width;	/* bytes per data item */
	uint32_t operation;	/* enum reg_operation */
	uint32_t delay;		/* host wait afterwards, in the host's unit */
};

static_assert(sizeof(reg_setting_t) == 24);
static_assert(offsetof(reg_setting_t, address) == 0);
static_assert(offsetof(reg_setting_t, address_width) == 4);
static_assert(offsetof(reg_setting_t, value) == 8);
static_assert(offsetof(reg_setting_t, value_width) == 12);
static_assert(offsetof(reg_setting_t, operation) == 16);
static_assert(offsetof(reg_setting_t, delay) == 20);
