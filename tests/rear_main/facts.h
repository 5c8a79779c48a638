/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The rear main module (IMX486) as its documentation gives it, for the
 * tests every family shares (tests/kit/family_facts.h): literals from the
 * documented offsets, independent of rear_main/layout.h.
 */
#pragma once

#include "tests/kit/family_facts.h"

namespace camtest {

inline const FamilyFacts &rear_main_facts()
{
	// clang-format off
	static const FamilyFacts facts = {
		.family = "rear_main",
		.text = "rear main",
		.image_bytes = 7158,
		.blocks = {
			{ "af", 66, 67, 81, 82, calib_record::af },
			{ "awb", 86, 87, 101, 102, calib_record::white_balance },
			{ "lsc", 130, 131, 1902, 1903, calib_record::lens_shading },
			{ "aec", 3682, 3683, 3694, 3695, calib_record::dual_aec },
			{ "pdaf", 3698, 3699, 4691, 4692, calib_record::pdaf },
			{ "arcsoft", 4962, 4963, 7011, 7012, calib_record::none },
		},
		.export_file = { "arcsoft_calibration_data.bin", 4964, 2048 },
		.power_up = {
			"line 0 low, wait 5",	"supply 1 on, wait 1", "supply 2 on, wait 1",
			"supply 0 on, wait 1",	"line 6 high, wait 5", "clock 0 at 24 MHz, wait 10",
			"line 0 high, wait 10",
		},
		.power_down = {
			"clock 0 off, wait 1",	"line 0 low, wait 5",	"line 6 low, wait 5",
			"supply 0 off, wait 1", "supply 2 off, wait 1", "supply 1 off, wait 1",
		},
		.actuator = "quarv_ov16885_fp5510a",
		.exports_module_info = true,
		.identity_source = "module_info_t",
		.identity_block = nullptr,
		.lot_serial_at = 0,
		.awb = { 90, 92, 94 },
		.lsc_grid = 135,
		.has_af = true,
		.has_pdaf = true,
		.has_dual_aec = true,
		.sample_af = SampleAf{ 300, 600, 30, 200 },
		.af_widening = std::nullopt,
		.third_entry = "autofocus",
		.items_write_is_dual = true,
	};
	// clang-format on
	return facts;
}

} // namespace camtest
