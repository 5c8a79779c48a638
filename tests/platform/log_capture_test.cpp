// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "platform/log_capture.h"
#include "tests/kit/log.h"

using namespace camtest;

// Checks the log capture's discard switch: while it is on, lines count as calls but their text is
// not kept, and reset_platform turns it off.
TEST(LogCapture, DiscardCountsLinesAndKeepsNone)
{
	reset_platform();
	__android_log_print(6, "mm-camera", "kept %d\n", 1);
	log_capture_set_discard(1);
	__android_log_print(6, "mm-camera", "dropped %d\n", 2);
	__android_log_print(3, "mm-camera", "dropped %d\n", 3);
	log_capture_set_discard(0);
	__android_log_print(6, "mm-camera", "kept %d\n", 4);

	EXPECT_EQ(log_capture_calls(), 4u);
	// Discarded lines do not count as dropped: four calls, two kept, zero dropped.
	EXPECT_EQ(log_capture_dropped(), 0u);
	EXPECT_EQ(log_texts(), (std::vector<std::string>{ "kept 1\n", "kept 4\n" }));

	log_capture_clear();
	EXPECT_EQ(log_capture_calls(), 0u);
	EXPECT_EQ(log_capture_count(), 0u);
}

TEST(LogCapture, ResetPlatformEndsDiscarding)
{
	// Nothing in this test turns discarding off except reset_platform.
	log_capture_set_discard(1);
	reset_platform();
	__android_log_print(6, "mm-camera", "line\n");
	EXPECT_EQ(log_texts(), (std::vector<std::string>{ "line\n" }));
	EXPECT_EQ(log_capture_calls(), 1u);
}
