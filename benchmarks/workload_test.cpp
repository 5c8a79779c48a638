// SPDX-License-Identifier: Apache-2.0
/*
 * The floors the benchmarks compare the entries with: the front log floor
 * must make the calls the library makes, and the copy and store floors
 * must touch as many bytes as the layouts say.
 */
#include <gtest/gtest.h>

#include "benchmarks/workload.h"
#include "platform/log_capture.h"
#include "tests/kit/log.h"

namespace {

using namespace cambench;

const family &family_named(const std::string &name)
{
	for (const family &fam : families())
		if (fam.name == name)
			return fam;
	ADD_FAILURE() << "no family " << name;
	return families().front();
}

/* Lines kept, not discarded, so that they can be compared. */
std::vector<std::string> lines_of(workload &work, const std::function<void()> &fn)
{
	log_capture_set_discard(0);
	camtest::log_clear();
	work.reset_log_calls();
	fn();
	std::vector<std::string> lines = camtest::log_summary();
	EXPECT_EQ(work.log_calls(), lines.size());
	log_capture_set_discard(1);
	return lines;
}

TEST(LogFloor, FrontFormatFloorWritesTheLibrarysLines)
{
	for (export_path path : { export_path::decode, export_path::full }) {
		SCOPED_TRACE(path_name(path));
		workload work(family_named("front"), path, 0);
		ASSERT_EQ(work.error(), "");
		ASSERT_TRUE(work.has_log_baseline(entry_kind::format));

		const std::vector<std::string> library =
			lines_of(work, [&] { work.call(entry_kind::format); });
		const std::vector<std::string> floor =
			lines_of(work, [&] { work.log_baseline(entry_kind::format); });
		ASSERT_EQ(library.size(), 87u);
		EXPECT_EQ(floor, library);
	}
}

TEST(LogFloor, OnlyTheFrontFormatEntryHasOne)
{
	for (const family &fam : families()) {
		workload work(fam, export_path::decode, 0);
		ASSERT_EQ(work.error(), "");
		for (entry_kind entry : entries_of(fam)) {
			SCOPED_TRACE(std::string(fam.name) + " " + entry_name(entry));
			const bool expected = std::string(fam.name) == "front" &&
					      entry == entry_kind::format;
			EXPECT_EQ(work.has_log_baseline(entry), expected);
			if (!expected) {
				work.reset_log_calls();
				work.log_baseline(entry);
				EXPECT_EQ(work.log_calls(), 0u);
			}
		}
	}
}

/*
 * The bytes the layouts give for the rear main format entry on the decode
 * path: identity 1-4 (4), AF 66-82 (17), AWB 86-102 (17), LSC 130-1903
 * (1774), PDAF 3698-4692 (995), AEC 3682-3695 (14) and the ArcSoft flag (1)
 * read; white balance 132, AF codes 6, lens shading 4 x 3538, dual AEC 10
 * and PDAF 890 + 96 + 6 written.
 */
TEST(Traffic, RearMainFormatBytesFromTheLayouts)
{
	const entry_traffic decode =
		family_named("rear_main").traffic(entry_kind::format, export_path::decode);
	EXPECT_EQ(decode.read_bytes(), 4u + 17 + 17 + 1774 + 995 + 14 + 1);
	EXPECT_EQ(decode.written_bytes(), 132u + 6 + 4 * 3538 + 10 + 890 + 96 + 6);
	const entry_traffic full =
		family_named("rear_main").traffic(entry_kind::format, export_path::full);
	EXPECT_EQ(full.read_bytes(), decode.read_bytes() + 2050);
	EXPECT_EQ(full.files_written, 1u);
}

} // namespace
