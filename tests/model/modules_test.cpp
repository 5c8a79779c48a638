// SPDX-License-Identifier: Apache-2.0
/*
 * The module table against the modules' documentation: every module of
 * the registry with its family's actuator, identity source and the
 * records its blocks fill, as each family's facts give them in literals
 * (tests/<family>/facts.h, through tests/bench/module_facts.h).
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "model/modules.h"
#include "tests/bench/module_facts.h"

namespace {

using camtest::ModuleFacts;

// Compares the module registry, the family layouts and the lookups over them with facts and
// literals written out separately. Each test goes from a module name through find_module to the
// layout of its family, then looks at blocks or fields there. find_field answers an unknown name
// with null, while block_of and field_named throw std::logic_error with a message that these tests
// fix word for word.
TEST(ModuleTable, EveryModuleHasItsFamilysActuatorIdentityAndRecords)
{
	for (const ModuleFacts &m : camtest::all_module_facts()) {
		SCOPED_TRACE(m.name);
		const camhost::module_desc *module = camhost::find_module(m.name);
		// A missing module ends the test here, since the pointer is dereferenced below.
		ASSERT_NE(module, nullptr);
		if (m.actuator)
			EXPECT_STREQ(module->default_actuator, m.actuator);
		else
			EXPECT_EQ(module->default_actuator, nullptr);
		const family_layout &layout = *module->layout;
		EXPECT_STREQ(layout.family, m.family);
		EXPECT_EQ(layout.exports_module_info, m.exports_module_info);
		EXPECT_EQ(layout.image_bytes, m.image_bytes);
		// The sizes must agree before the loop indexes both lists; blocks are then compared by
		// position, so their order counts too.
		ASSERT_EQ(layout.blocks.size(), m.blocks.size());
		for (size_t i = 0; i < m.blocks.size(); i++) {
			EXPECT_STREQ(layout.blocks[i].name, m.blocks[i].name);
			EXPECT_EQ(layout.blocks[i].fills, m.blocks[i].fills) << m.blocks[i].name;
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
		// Becomes the first entry of the same family in the facts, so the facts must put a
		// family's first registered module ahead of its others.
		const ModuleFacts *first = nullptr;
		for (const ModuleFacts &f : camtest::all_module_facts())
			if (!first && std::string_view(f.family) == m.family)
				first = &f;
		EXPECT_STREQ(camhost::family_module(layout).name, first->name) << m.name;
	}

	// Each message lists the layout's blocks, so adding or renaming one means changing the text
	// here.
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
			// Reached only when block_of does not throw; without it such a case would pass
			// unnoticed.
			ADD_FAILURE() << c.module << ": no error for " << c.missing;
		} catch (const std::logic_error &e) {
			EXPECT_EQ(e.what(), c.message);
		}
		EXPECT_EQ(camhost::block_of(layout, "awb").bytes.flag, c.awb_flag) << c.module;
	}
}

/* A field by its dotted name: the key up to the first dot, the name after it; offsets as documented. */
TEST(ModuleTable, FindsAFieldByItsDottedName)
{
	// "r_over_gr" lies 4 bytes past its block's flag in both the rear main and the front family:
	// 86 + 4 = 90 and 66 + 4 = 70. The last five rows are malformed names; "awb.r_over_gr.x"
	// splits into "awb" and "r_over_gr.x", which is no field's name.
	const struct {
		const char *module;
		const char *dotted;
		int offset; /* -1: no such field */
		uint32_t count;
	} cases[] = {
		{ "quarv_imx486_ofilm_ii", "awb.r_over_gr", 90, 1 },
		{ "quarv_imx376_ofilm_front_ii", "awb.r_over_gr", 70, 1 },
		{ "quarv_imx376_ofilm_front_ii", "identity.extra", 5, 31 },
		{ "quarv_imx376_ofilm_back_ii", "af.infinity", 68, 1 },
		{ "quarv_imx486_sunny_iii", "aec.master_gain", 3686, 1 },
		{ "quarv_imx376_ofilm_front_ii", "af.infinity", -1, 0 },
		{ "quarv_imx376_ofilm_back_ii", "aec.master_gain", -1, 0 },
		{ "quarv_imx486_ofilm_ii", "awb", -1, 0 },
		{ "quarv_imx486_ofilm_ii", "awb.", -1, 0 },
		{ "quarv_imx486_ofilm_ii", ".r_over_gr", -1, 0 },
		{ "quarv_imx486_ofilm_ii", "r_over_gr.awb", -1, 0 },
		{ "quarv_imx486_ofilm_ii", "awb.r_over_gr.x", -1, 0 },
	};
	for (const auto &c : cases) {
		const family_layout &layout = *camhost::find_module(c.module)->layout;
		const layout_field *f = camhost::find_field(layout, c.dotted);
		// Absent fields are settled before the cast below, which would turn -1 into 4294967295.
		if (c.offset < 0) {
			EXPECT_EQ(f, nullptr) << c.module << " " << c.dotted;
			continue;
		}
		ASSERT_NE(f, nullptr) << c.module << " " << c.dotted;
		EXPECT_EQ(f->offset, uint32_t(c.offset)) << c.module << " " << c.dotted;
		EXPECT_EQ(f->count, c.count) << c.module << " " << c.dotted;
		// Compares addresses: both lookups must return the same table entry, not an equal copy.
		EXPECT_EQ(&camhost::field_named(layout, c.dotted), f)
			<< c.module << " " << c.dotted;
	}

	const family_layout &front = *camhost::find_module("quarv_imx376_ofilm_front_ii")->layout;
	// A name without a dot is taken as a key with an empty field name, so "awb" is reported as
	// "awb." with the dot.
	for (const auto &[dotted, message] :
	     { std::pair{ "af.infinity", "the front description has no field af.infinity" },
	       std::pair{ "awb", "the front description has no field awb." } }) {
		try {
			camhost::field_named(front, dotted);
			ADD_FAILURE() << "no error for " << dotted;
		} catch (const std::logic_error &e) {
			// message is a const char *, so without the std::string two pointers would be compared
			// instead of their text.
			EXPECT_EQ(std::string(e.what()), message);
		}
	}
}

} // namespace
