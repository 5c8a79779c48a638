// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "platform/property_store.h"
#include "tests/frame/probe.h"
#include "tests/kit/log.h"

using namespace camtest;

namespace {

struct LevelCase {
	const char *global; /* "" leaves the property unset */
	const char *sensor;
	int level;
};

// With a global value of 0 to 6 the larger of the two wins, as "2" and "5" give 5; the sensor
// value is not capped, so "0" and "9" give 9. A global value outside that range gives 1 whatever
// the sensor says. Text without a leading number counts as 0, while " 3" and "+4x" still parse.
const LevelCase kLevels[] = {
	{ "", "", 0 },	    { "3", "", 3 },    { "4", "", 4 },	 { "5", "", 5 },
	{ "6", "", 6 },	    { "2", "5", 5 },   { "6", "1", 6 },	 { "7", "6", 1 },
	{ "-1", "6", 1 },   { "100", "6", 1 }, { "abc", "", 0 }, { "abc", "4", 4 },
	{ "abc", "-2", 0 }, { "0", "9", 9 },   { "0", "-3", 0 }, { " 3", "", 3 },
	{ "+4x", "", 4 },
};

} // namespace

TEST(LogLevel, ResolvesFromBothProperties)
{
	for (const LevelCase &c : kLevels) {
		// Each case needs its own reset and probe, because a probe keeps the level it resolved
		// first.
		reset_platform();
		set_debug_properties(c.global, c.sensor);
		DiagnosticsProbe probe("rear");
		ASSERT_TRUE(probe.loaded()) << probe.error();
		EXPECT_EQ(probe.log_level(), c.level)
			<< "global \"" << c.global << "\", sensor \"" << c.sensor << "\"";
	}
}

TEST(LogLevel, ResolvedOnceAndKeptForTheLoad)
{
	reset_platform();
	set_debug_properties("3", "");
	DiagnosticsProbe probe("rear");
	EXPECT_EQ(probe.log_level(), 3);
	EXPECT_EQ(property_store_reads(), 2u); /* both properties, on the resolving call */

	property_store_set("persist.vendor.camera.global.debug", "6");
	// Ten more calls after the change must neither see the 6 nor add to the two reads.
	for (int i = 0; i < 10; i++)
		EXPECT_EQ(probe.log_level(), 3);
	EXPECT_EQ(property_store_reads(), 2u);
}

TEST(LogLevel, BothPropertiesReadEvenWhenTheSensorValueIsIgnored)
{
	reset_platform();
	// 42 is out of range and settles the level at 1, yet the sensor property is still read, hence
	// two reads.
	set_debug_properties("42", "");
	DiagnosticsProbe probe("rear");
	EXPECT_EQ(probe.log_level(), 1);
	EXPECT_EQ(property_store_reads(), 2u);
}

TEST(LogLevel, FreshLoadResolvesAgain)
{
	reset_platform();
	set_debug_properties("3", "");
	{
		// The inner scope ends the first probe before the second is made, so the second has to
		// resolve the level anew.
		DiagnosticsProbe probe("rear");
		EXPECT_EQ(probe.log_level(), 3);
	}
	set_debug_properties("5", "");
	DiagnosticsProbe reloaded("rear");
	EXPECT_EQ(reloaded.log_level(), 5);
}

TEST(PropertyStore, ValueRules)
{
	reset_platform();
	// Room for 91 characters and the terminator, which is where the value of 120 is cut below.
	char value[92];
	EXPECT_EQ(property_get("unset.key", value, "dflt"), 4);
	EXPECT_STREQ(value, "dflt");

	// A property set to an empty string acts like an unset one: the default is copied and its
	// length returned.
	property_store_set("empty.key", "");
	EXPECT_EQ(property_get("empty.key", value, "0"), 1);
	EXPECT_STREQ(value, "0");

	const std::string longer(120, 'x');
	property_store_set("long.key", longer.c_str());
	EXPECT_EQ(property_get("long.key", value, "0"), 91);
	EXPECT_EQ(std::string(value), std::string(91, 'x'));

	EXPECT_EQ(property_get("unset.key", value, nullptr), 0);
	EXPECT_STREQ(value, "");
}
