// SPDX-License-Identifier: Apache-2.0
/*
 * FP5510A voice-coil driver of the OV16885 module's focus actuator, in the
 * 64-byte-name table layout. The host reads the table as it stands; every
 * field not named here is zero.
 */
#include "actuator/actuator_driver_table.h"

namespace {

constexpr actuator_driver_table64_t kDriverTable = {
	.vendor_name = "abico",
	.actuator_name = "quarv_ov16885_fp5510a",
	.bus_address = 0x18,
	.option_a = 1,
	.option_b = 1,
	.option_c = 1,
	.option_d = 0,
	.option_e = 10,
	.drive_rule_count = 1,
	.drive_rules = {
		{ .rule_a = 1, .rule_b = 0xf, .rule_c = 0xffff, .rule_d = 4 },
	},
	.init_count = 4,
	.init_settings = {
		{ .address = 0xec, .address_width = 1, .value = 0xa3, .value_width = 1,
		  .operation = REG_OP_WRITE, .delay = 0 },
		{ .address = 0xa1, .address_width = 1, .value = 0x15, .value_width = 1,
		  .operation = REG_OP_WRITE, .delay = 0 },
		{ .address = 0xf2, .address_width = 1, .value = 0x30, .value_width = 1,
		  .operation = REG_OP_WRITE, .delay = 0 },
		{ .address = 0xdc, .address_width = 1, .value = 0x51, .value_width = 1,
		  .operation = REG_OP_WRITE, .delay = 0 },
	},
	.reserved_after_init = {},
	.tuning = {
		.threshold_count = { 2, 3 },
		.step_thresholds = {
			{ 36, 460 },
			{ 72, 198, 460 },
		},
		.initial_code = 136,
		.region_size = 1,
		.region_params = {
			{ .step_bound = { 460, 0 }, .code_per_step = 1, .reserved = {},
			  .qvalue = 128 },
		},
		.move_params = {
			{	/* list 0, region 0 of each threshold */
				{ { .limit = 0x1ff, .period = 7000, .control = 7 } },
				{ { .limit = 0x1ff, .period = 4500, .control = 9 } },
			},
			{	/* list 1, region 0 of each threshold */
				{ { .limit = 0x1ff, .period = 4500, .control = 7 } },
				{ { .limit = 0x1ff, .period = 12000, .control = 14 } },
				{ { .limit = 0x1ff, .period = 15000, .control = 4 } },
			},
		},
	},
};

} // namespace

const void *actuator_driver_open_lib(void)
{
	return &kDriverTable;
}
