// SPDX-License-Identifier: Apache-2.0
/*
 * DW9763 voice-coil driver of the rear auxiliary IMX376 module's focus
 * actuator, in the 70-byte-name table layout whose tuning offsets the rear
 * AF adjustments address. The host reads the table as it stands; every
 * field not named here is zero.
 */
#include "actuator/actuator_driver_table.h"

namespace {

constexpr actuator_driver_table_t kDriverTable = {
	.vendor_name = "dongwoon",
	.actuator_name = "quarv_imx376_ofilm_back_ii_dw9763",
	.bus_address = 0x18,
	.option_a = 0,
	.option_b = 2,
	.option_c = 1,
	.option_d = 0,
	.option_e = 10,
	.drive_rule_count = 1,
	.drive_rules = {
		{ .rule_a = 1, .rule_b = 0, .rule_c = 3, .rule_d = 0 },
	},
	.init_count = 4,
	/* The write to register 0x02 is repeated; the host performs both. */
	.init_settings = {
		{ .address = 0x02, .address_width = 1, .value = 0x02, .value_width = 1,
		  .operation = REG_OP_WRITE, .delay = 0 },
		{ .address = 0x02, .address_width = 1, .value = 0x02, .value_width = 1,
		  .operation = REG_OP_WRITE, .delay = 0 },
		{ .address = 0x06, .address_width = 1, .value = 0x61, .value_width = 1,
		  .operation = REG_OP_WRITE, .delay = 0 },
		{ .address = 0x07, .address_width = 1, .value = 0x2c, .value_width = 1,
		  .operation = REG_OP_WRITE, .delay = 0 },
	},
	.reserved_after_init = {},
	.tuning = {
		.threshold_count = { 1, 1 },
		.step_thresholds = {
			{ 567 },
			{ 567 },
		},
		.initial_code = 222,
		.region_size = 1,
		.region_params = {
			{ .step_bound = { 567, 0 }, .code_per_step = 1, .reserved = {},
			  .qvalue = 128 },
		},
		.move_params = {
			{ { { .limit = 0x3ff, .period = 10000, .control = 0x400 } } },
			{ { { .limit = 0x3ff, .period = 10000, .control = 0x400 } } },
		},
	},
};

} // namespace

const void *actuator_driver_open_lib(void)
{
	return &kDriverTable;
}
