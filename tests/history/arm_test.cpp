// SPDX-License-Identifier: Apache-2.0
/* The ARM camhost has no history engine (history/no_engines.cpp): it says so and screens nothing. */
#include <gtest/gtest.h>

#include "tests/bench/camhost_runner.h"

namespace camtest {
namespace {

// Runs camhost lot with a history and then camhost history on the same file name, and checks that
// both end with status 2 and this text behind their own prefix. The lot command must also print
// nothing on standard output.
constexpr char kNoEngines[] =
	"this camhost is the ARM build, which has no history engine (SQLite and PostgreSQL are "
	"in the native camhost, build/host/bin/camhost)\n";

TEST(ArmHistory, RefusesBeforeScreeningAndCreatesNothing)
{
	ScratchFolder scratch;
	write_file(scratch.file("a.bin"), read_file(sample_image_path("quarv_imx486_ofilm_ii")));
	const CamhostResult lot = run_camhost(
		{ "lot", "quarv_imx486_ofilm_ii", "a.bin", "--history", "h.db" }, scratch.path());
	EXPECT_EQ(lot.status, 2);
	EXPECT_EQ(lot.out, "");
	EXPECT_EQ(lot.err, std::string("camhost: --history: ") + kNoEngines);
	const CamhostResult query = run_camhost({ "history", "h.db", "lots" }, scratch.path());
	EXPECT_EQ(query.status, 2);
	EXPECT_EQ(query.err, std::string("camhost: history: ") + kNoEngines);
	// The input is the one file left in the folder: neither command made h.db.
	EXPECT_EQ(files_in(scratch.path()), std::vector<std::string>{ "a.bin" });
}

} // namespace
} // namespace camtest
