// SPDX-License-Identifier: Apache-2.0
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "actuator/actuator_driver_table.h"
#include "tests/actuator/expected_tables.h"
#include "tests/kit/plugin.h"

using namespace camtest;

namespace {

// One row per library. The image is held as a function, so each test that needs the expected bytes
// builds its own copy.
struct ActuatorCase {
	const char *name; /* actuator_name, and the library's file name suffix */
	const char *vendor;
	size_t name_width; /* 64 or 70 */
	size_t tuning;	   /* offset of the tuning block */
	TableImage (*image)();
};

/* Test names carry the actuator's name instead of the parameter's bytes. */
void PrintTo(const ActuatorCase &c, std::ostream *out)
{
	*out << c.name;
}

const ActuatorCase kActuators[] = {
	{ "quarv_ov16885_fp5510a", "abico", 64, 6120, fp5510a_image },
	{ "quarv_imx376_ofilm_back_ii_dw9763", "dongwoon", 70, 6132, dw9763_image },
};

uint16_t u16_at(const uint8_t *p, size_t offset)
{
	return static_cast<uint16_t>(p[offset] | p[offset + 1] << 8);
}

uint32_t u32_at(const uint8_t *p, size_t offset)
{
	// Each byte is widened to unsigned before the shift; a plain byte promotes to signed int,
	// where 0x80 << 24 does not fit.
	return uint32_t(p[offset]) | uint32_t(p[offset + 1]) << 8 | uint32_t(p[offset + 2]) << 16 |
	       uint32_t(p[offset + 3]) << 24;
}

/* "" when equal, else the count and the first few differing offsets. */
std::string describe_differences(const uint8_t *actual, const std::vector<uint8_t> &expected)
{
	// The expected size sets how far actual is read, so actual must have at least that many bytes.
	std::ostringstream out;
	size_t count = 0;
	for (size_t i = 0; i < expected.size(); i++) {
		if (actual[i] == expected[i])
			continue;
		// Only the first eight differences are printed, but the count goes on, so the message
		// still gives the full total.
		if (count < 8) {
			char line[80];
			snprintf(line, sizeof(line),
				 "  offset %zu (0x%zx): 0x%02x, expected 0x%02x\n", i, i, actual[i],
				 expected[i]);
			out << line;
		}
		count++;
	}
	if (!count)
		return "";
	return std::to_string(count) + " bytes differ, first:\n" + out.str();
}

struct Mapping {
	uintptr_t start;
	uintptr_t end;
	std::string perms;
	std::string path;
};

std::vector<Mapping> self_maps()
{
	std::vector<Mapping> maps;
	std::ifstream in("/proc/self/maps");
	std::string line;
	while (std::getline(in, line)) {
		std::istringstream fields(line);
		std::string range, offset, device, inode;
		Mapping m;
		fields >> range >> m.perms >> offset >> device >> inode;
		// The path is the rest of the line, as it may hold spaces. An anonymous mapping has none
		// and leaves it empty.
		std::getline(fields >> std::ws, m.path);
		const size_t dash = range.find('-');
		if (dash == std::string::npos)
			continue;
		// The range is hexadecimal without a 0x prefix, hence the explicit base 16. The end
		// address is exclusive.
		m.start = static_cast<uintptr_t>(std::stoull(range.substr(0, dash), nullptr, 16));
		m.end = static_cast<uintptr_t>(std::stoull(range.substr(dash + 1), nullptr, 16));
		maps.push_back(m);
	}
	return maps;
}

bool ends_with(const std::string &text, const std::string &suffix)
{
	// The size test must come first: with a shorter text the subtraction would wrap around.
	return text.size() >= suffix.size() &&
	       text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// SetUp loads the row's library and opens its table; a failed assertion there keeps the test body
// from running. table_ points at data of the library, so lib_ holds the library for the whole
// test.
class ActuatorTableTest : public ::testing::TestWithParam<ActuatorCase>
{
protected:
	void SetUp() override
	{
		lib_ = std::make_unique<ActuatorLibrary>(GetParam().name);
		ASSERT_TRUE(lib_->loaded()) << lib_->error();
		table_ = static_cast<const uint8_t *>(lib_->open_lib());
		ASSERT_NE(table_, nullptr);
	}

	std::string file_name() const
	{
		return std::string("libactuator_") + GetParam().name + ".so";
	}

	std::unique_ptr<ActuatorLibrary> lib_;
	const uint8_t *table_ = nullptr;
};

TEST_P(ActuatorTableTest, OpenLibReturnsTheSameTableEveryTime)
{
	// SetUp made the first call, so these are the second and third.
	EXPECT_EQ(lib_->open_lib(), table_);
	EXPECT_EQ(lib_->open_lib(), table_);
	const char *vendor = GetParam().vendor;
	// The extra byte compares the NUL too, so a longer vendor name with the same beginning fails.
	EXPECT_EQ(memcmp(table_, vendor, strlen(vendor) + 1), 0)
		<< "table does not start with " << vendor;
}

TEST_P(ActuatorTableTest, EveryByteMatchesTheDocumentedTable)
{
	const TableImage expected = GetParam().image();
	EXPECT_EQ(describe_differences(table_, expected.bytes()), "");
}

TEST_P(ActuatorTableTest, NamesAreNulPaddedAndNeverFillTheirField)
{
	const ActuatorCase &c = GetParam();
	const struct {
		size_t offset;
		const char *text;
	} fields[] = { { 0, c.vendor }, { c.name_width, c.name } };

	for (const auto &field : fields) {
		const char *start = reinterpret_cast<const char *>(table_ + field.offset);
		// strnlen returns the full width when it finds no NUL. The assertion then stops the test
		// before the name is used as a string. For fp5510a the name has 21 characters from offset
		// 64, so bytes 85 to 127 must be zero.
		const size_t length = strnlen(start, c.name_width);
		ASSERT_LT(length, c.name_width) << "name at " << field.offset << " fills its field";
		EXPECT_EQ(std::string(start, length), field.text);
		for (size_t i = length; i < c.name_width; i++)
			EXPECT_EQ(start[i], 0) << "padding byte " << field.offset + i;
	}
	/* The host finds the library by the actuator's name. */
	EXPECT_EQ("libactuator_" +
			  std::string(reinterpret_cast<const char *>(table_ + c.name_width)) +
			  ".so",
		  file_name());
}

// Offsets are relative to the tuning block. For fp5510a, at 6120, the region bounds at 6160 and
// 6162 give 460 - 0 = 460 steps. List 0 has two thresholds and ends at 6126, list 1 has three and
// ends at 6144; both hold 460.
TEST_P(ActuatorTableTest, TotalStepsIsTheLastThresholdOfEachList)
{
	const uint8_t *tuning = table_ + GetParam().tuning;
	const uint16_t region_size = u16_at(tuning, 38);
	// These limits come before the indexing below: a region_size of 0 would compute an offset in
	// front of the first region.
	ASSERT_GE(region_size, 1);
	ASSERT_LE(region_size, 5);
	// Regions are 12 bytes apart. The upper bound comes from the last region, the lower one from
	// the first.
	const uint16_t upper = u16_at(tuning, 40 + 12 * (region_size - 1));
	const uint16_t lower = u16_at(tuning, 40 + 2);
	ASSERT_GT(upper, lower);
	const unsigned total_steps = upper - lower;

	for (unsigned list = 0; list < 2; list++) {
		const uint16_t count = u16_at(tuning, 2 * list);
		// A count of 0 would make count - 1 step back out of the list.
		ASSERT_GE(count, 1) << "list " << list;
		ASSERT_LE(count, 8) << "list " << list;
		EXPECT_EQ(u16_at(tuning, 4 + 16 * list + 2 * (count - 1)), total_steps)
			<< "list " << list;
	}
	const uint32_t qvalue = u32_at(tuning, 48);
	EXPECT_GE(qvalue, 1u);
	EXPECT_LE(qvalue, 4096u);
}

TEST_P(ActuatorTableTest, TableLiesInReadOnlyPagesOfTheLibrary)
{
	const size_t size = GetParam().image().size();
	const uintptr_t first = reinterpret_cast<uintptr_t>(table_);
	const uintptr_t end = first + size;

	/* Both ends belong to the library, not to a neighbouring object. */
	for (const uint8_t *p : { table_, table_ + size - 1 }) {
		Dl_info info = {};
		// dladdr returns 0 on failure, unlike calls that return 0 on success.
		ASSERT_NE(dladdr(p, &info), 0);
		EXPECT_TRUE(ends_with(info.dli_fname, "/" + file_name())) << info.dli_fname;
	}

	const std::vector<Mapping> maps = self_maps();
	uintptr_t at = first;
	// Walks the table mapping by mapping, since it may span several with different permissions. A
	// gap fails the assertion. Each found mapping ends above the current address, so the walk
	// advances and finishes.
	while (at < end) {
		const Mapping *found = nullptr;
		for (const Mapping &m : maps)
			if (m.start <= at && at < m.end)
				found = &m;
		ASSERT_NE(found, nullptr) << "no mapping holds 0x" << std::hex << at;
		EXPECT_EQ(found->perms.find('w'), std::string::npos)
			<< "table page " << std::hex << found->start << " is " << found->perms;
		EXPECT_TRUE(ends_with(found->path, "/" + file_name())) << found->path;
		at = found->end;
	}
}

INSTANTIATE_TEST_SUITE_P(Actuator, ActuatorTableTest, ::testing::ValuesIn(kActuators),
			 [](const ::testing::TestParamInfo<ActuatorCase> &info) {
				 // GoogleTest accepts only letters, digits and underscores in these suffixes,
				 // which both actuator names satisfy.
				 return std::string(info.param.name);
			 });

TEST(ActuatorFp5510a, RuleCIsSixteenOnesInAWord)
{
	ActuatorLibrary lib("quarv_ov16885_fp5510a");
	ASSERT_TRUE(lib.loaded()) << lib.error();
	const uint8_t *table = static_cast<const uint8_t *>(lib.open_lib());
	// The rules start at 156 with four bytes each, so the third is at 164. 0xffff is stored as ff
	// ff 00 00, whereas a sign-extended -1 would fill all four bytes.
	const uint8_t word[4] = { table[164], table[165], table[166], table[167] };
	EXPECT_EQ(word[0], 0xff);
	EXPECT_EQ(word[1], 0xff);
	EXPECT_EQ(word[2], 0x00);
	EXPECT_EQ(word[3], 0x00);
}

/* The header's layouts, as the host and the EEPROM libraries use them, read each table. */
TEST(ActuatorLayouts, HeaderLayoutsReadTheLibraryTables)
{
	ActuatorLibrary fp("quarv_ov16885_fp5510a");
	ASSERT_TRUE(fp.loaded()) << fp.error();
	const auto *fp_table = static_cast<const actuator_driver_table64_t *>(fp.open_lib());
	EXPECT_STREQ(fp_table->actuator_name, "quarv_ov16885_fp5510a");
	EXPECT_EQ(fp_table->init_count, 4u);
	EXPECT_EQ(fp_table->tuning.initial_code, 136);
	EXPECT_EQ(fp_table->tuning.region_size, 1);
	// Checks the nesting of the array: from 6220, list 1 adds 480 bytes and the third entry 2 x
	// 60, giving 6820, with the period in the second word.
	EXPECT_EQ(fp_table->tuning.move_params[1][2][0].period, 15000u);

	/* The rear AF adjustments' view: 16-bit reads at fixed offsets. */
	ActuatorLibrary dw("quarv_imx376_ofilm_back_ii_dw9763");
	ASSERT_TRUE(dw.loaded()) << dw.error();
	const auto *dw_table = static_cast<const actuator_driver_table_t *>(dw.open_lib());
	const actuator_tuning_t &tuning = dw_table->tuning;
	EXPECT_STREQ(dw_table->actuator_name, "quarv_imx376_ofilm_back_ii_dw9763");
	EXPECT_EQ(tuning.initial_code, 222);
	EXPECT_EQ(tuning.region_size, 1);
	EXPECT_EQ(tuning.region_params[tuning.region_size - 1].step_bound[0], 567);
	EXPECT_EQ(tuning.region_params[0].step_bound[1], 0);
	EXPECT_EQ(tuning.region_params[0].code_per_step, 1);
	// The mask keeps the low half of the 32-bit field, which is what a 16-bit read at its offset
	// yields on a little-endian host.
	EXPECT_EQ(tuning.region_params[0].qvalue & 0xffff, 128u);
}

} // namespace
