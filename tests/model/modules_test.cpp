// SPDX-License-Identifier: Apache-2.0
/*
 * The module table against the modules' documentation: every module of
 * the registry with its family's actuator, identity source and the
 * records its blocks fill, written here as literals per family
 * (tests/bench/module_facts.h gives each module its family).
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "model/modules.h"
#include "tests/bench/module_facts.h"

namespace {

using camtest::Kind;
using camtest::ModuleFacts;

struct block_record {
	const char *block;
	calib_record fills;
};

/* What the library of each family gives the host, as its documentation says. */
struct family_record_facts {
	const char *actuator; /* nullptr: fixed focus */
	bool exports_module_info;
	std::vector<block_record> blocks;
};

family_record_facts record_facts(Kind kind)
{
	switch (kind) {
	case Kind::rear_main:
		return { "quarv_ov16885_fp5510a",
			 true,
			 { { "af", calib_record::af },
			   { "awb", calib_record::white_balance },
			   { "lsc", calib_record::lens_shading },
			   { "aec", calib_record::dual_aec },
			   { "pdaf", calib_record::pdaf },
			   { "arcsoft", calib_record::none } } };
	case Kind::rear_aux:
		return { "quarv_imx376_ofilm_back_ii_dw9763",
			 true,
			 { { "af", calib_record::af },
			   { "awb", calib_record::white_balance },
			   { "lsc", calib_record::lens_shading },
			   { "pdaf", calib_record::pdaf },
			   { "crosstalk", calib_record::none } } };
	case Kind::front:
		break;
	}
	return { nullptr,
		 false,
		 { { "module_info", calib_record::none },
		   { "awb", calib_record::white_balance },
		   { "lsc", calib_record::lens_shading },
		   { "crosstalk", calib_record::none } } };
}

TEST(ModuleTable, EveryModuleHasItsFamilysActuatorIdentityAndRecords)
{
	for (const ModuleFacts &m : camtest::all_module_facts()) {
		SCOPED_TRACE(m.name);
		const camhost::module_desc *module = camhost::find_module(m.name);
		ASSERT_NE(module, nullptr);
		const family_record_facts want = record_facts(m.kind);
		if (want.actuator)
			EXPECT_STREQ(module->default_actuator, want.actuator);
		else
			EXPECT_EQ(module->default_actuator, nullptr);
		const family_layout &layout = *module->layout;
		EXPECT_EQ(layout.exports_module_info, want.exports_module_info);
		EXPECT_EQ(layout.image_bytes, m.image_bytes);
		ASSERT_EQ(layout.blocks.size(), want.blocks.size());
		for (size_t i = 0; i < want.blocks.size(); i++) {
			EXPECT_STREQ(layout.blocks[i].name, want.blocks[i].block);
			EXPECT_EQ(layout.blocks[i].fills, want.blocks[i].fills)
				<< want.blocks[i].block;
		}
	}
}

TEST(ModuleTable, AFamilyStandsForItsFirstModuleAndNamesItsBlocks)
{
	/* The registry's order: cmake/modules.cmake. */
	std::vector<std::string> families;
	for (const family_layout *layout : camhost::all_families())
		families.push_back(layout->family);
	EXPECT_EQ(families, (std::vector<std::string>{ "rear_main", "rear_aux", "front" }));

	for (const ModuleFacts &m : camtest::all_module_facts()) {
		const family_layout &layout = *camhost::find_module(m.name)->layout;
		const ModuleFacts *first = nullptr;
		for (const ModuleFacts &f : camtest::all_module_facts())
			if (!first && f.kind == m.kind)
				first = &f;
		EXPECT_STREQ(camhost::family_module(layout).name, first->name) << m.name;
	}

	const struct {
		const char *module;
		const char *missing;
		std::string message;
		uint32_t awb_flag;
	} cases[] = {
		{ "quarv_imx486_ofilm_ii", "crosstalk",
		  "the rear main map has no block crosstalk; its blocks: af, awb, lsc, aec, pdaf, arcsoft",
		  86 },
		{ "quarv_imx376_ofilm_back_ii", "arcsoft",
		  "the rear auxiliary map has no block arcsoft; its blocks: af, awb, lsc, pdaf, crosstalk",
		  86 },
		{ "quarv_imx376_ofilm_front_ii", "af",
		  "the front map has no block af; its blocks: module_info, awb, lsc, crosstalk",
		  66 },
	};
	for (const auto &c : cases) {
		const family_layout &layout = *camhost::find_module(c.module)->layout;
		try {
			camhost::block_of(layout, c.missing);
			ADD_FAILURE() << c.module << ": no error for " << c.missing;
		} catch (const std::logic_error &e) {
			EXPECT_EQ(e.what(), c.message);
		}
		EXPECT_EQ(camhost::block_of(layout, "awb").bytes.flag, c.awb_flag) << c.module;
	}
}

} // namespace
