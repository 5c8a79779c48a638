/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The front module (IMX376) as its documentation gives it, for the tests
 * every family shares (tests/kit/family_facts.h): literals from the
 * documented offsets, independent of front/layout.h.
 */
#pragma once

#include "tests/kit/family_facts.h"

namespace camtest {

inline const FamilyFacts &front_facts()
{
	// clang-format off
	static const FamilyFacts facts = {
		.family = "front",
		.text = "front",
		.image_bytes = 6390,
		.blocks = {
			{ "module_info", 0, 1, 35, 36, calib_record::none },
			{ "awb", 66, 67, 81, 82, calib_record::white_balance },
			{ "lsc", 110, 111, 1882, 1883, calib_record::lens_shading },
			{ "crosstalk", 1886, 1887, 2446, 2447, calib_record::none },
		},
		.export_file = { "front_crosstalk_data.bin", 1887, 560 },
		.power_up = {
			"line 0 low, wait 1",  "supply 2 on, wait 1",	    "supply 1 on",
			"supply 0 on, wait 1", "clock 0 at 24 MHz, wait 1", "line 0 high, wait 10",
		},
		.power_down = {
			"clock 0 off, wait 1",	"line 0 low, wait 1",	"supply 1 off",
			"supply 2 off, wait 1", "supply 0 off, wait 1",
		},
		.actuator = nullptr,
		.exports_module_info = false,
		.identity_source = "OTP module information (the front library keeps none)",
		.identity_block = "module_info",
		/* after the sample's 5 extra bytes of module information */
		.lot_serial_at = 10,
		.awb = { 70, 72, 74 },
		.lsc_grid = 115,
		.has_af = false,
		.has_pdaf = false,
		.has_dual_aec = false,
		.sample_af = std::nullopt,
		.af_widening = std::nullopt,
		.third_entry = "lensshading",
		.items_write_is_dual = false,
	};
	// clang-format on
	return facts;
}

} // namespace camtest
