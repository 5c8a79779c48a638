// SPDX-License-Identifier: Apache-2.0
#include <cstring>
#include <map>

#include "tests/front/fixture.h"

using namespace camtest;

namespace {

/*
 * Documented descriptor offsets: five 4-byte pointer slots, then 32-bit
 * words only. With 8-byte pointers everything after the slots moves by 20.
 */
constexpr size_t desc_offset(size_t documented)
{
	// Five slots take 20 bytes with 4-byte pointers and 40 with 8-byte ones, so documented offset
	// 32 becomes 52. Below 20 the offset is returned unchanged, which names a slot only with
	// 4-byte pointers; the word checks here therefore start at 20.
	return sizeof(void *) == 4 || documented < 20 ? documented : documented + 20;
}

// The size with 4-byte pointers: the last word, map_count, sits at 15852 and ends at 15856.
constexpr size_t kDescriptorBytes = 15856;

uint32_t word_at(const uint8_t *desc, size_t documented)
{
	// Copying the bytes avoids reading the struct through a pointer of another type, which the
	// aliasing rules forbid.
	uint32_t value;
	memcpy(&value, desc + desc_offset(documented), sizeof(value));
	return value;
}

/* The words the front family sets after the pointer slots, by documented offset. */
const std::map<size_t, uint32_t> kFrontWords = {
	/* power-up: kind, index, value, delay */
	{ 32, 1 },
	{ 36, 0 },
	{ 40, 0 },
	{ 44, 1 }, /* line 0 low */
	{ 48, 2 },
	{ 52, 2 },
	{ 56, 0 },
	{ 60, 1 }, /* supply 2 */
	{ 64, 2 },
	{ 68, 1 },
	{ 72, 0 },
	{ 76, 0 }, /* supply 1 */
	{ 80, 2 },
	{ 84, 0 },
	{ 88, 0 },
	{ 92, 1 }, /* supply 0 */
	{ 96, 0 },
	{ 100, 0 },
	{ 104, 24000000 },
	{ 108, 1 }, /* clock 0 */
	{ 112, 1 },
	{ 116, 0 },
	{ 120, 2 },
	{ 124, 10 }, /* line 0 high */
	{ 224, 6 },  /* power_up_count */
	/* power-down */
	{ 228, 0 },
	{ 232, 0 },
	{ 236, 0 },
	{ 240, 1 }, /* clock 0 off */
	{ 244, 1 },
	{ 248, 0 },
	{ 252, 0 },
	{ 256, 1 }, /* line 0 low */
	{ 260, 2 },
	{ 264, 1 },
	{ 268, 0 },
	{ 272, 0 }, /* supply 1 */
	{ 276, 2 },
	{ 280, 2 },
	{ 284, 0 },
	{ 288, 1 }, /* supply 2 */
	{ 292, 2 },
	{ 296, 0 },
	{ 300, 0 },
	{ 304, 1 },    /* supply 0 */
	{ 420, 5 },    /* power_down_count */
	{ 424, 1 },    /* bus_setting */
	{ 428, 0xa2 }, /* map 0 slave_addr */
	/* map 0 setting 0: address, address_width, value, value_width, operation, delay */
	{ 432, 0 },
	{ 436, 2 },
	{ 440, 6390 },
	{ 444, 1 },
	{ 448, 2 },
	{ 452, 1 },
	{ 2352, 1 },  /* map 0 setting_count */
	{ 15852, 1 }, /* map_count */
};

// A separate fixture gives these tests their own suite, with its own instantiation at the end of
// the file, while keeping the helpers of FrontTest.
class FrontDescriptorTest : public FrontTest
{
protected:
	// Goes through lib_, so each test calls load() before using it.
	const uint8_t *descriptor() { return reinterpret_cast<const uint8_t *>(lib_->open_lib()); }
};

} // namespace

TEST_P(FrontDescriptorTest, SlotsHoldTheEntriesAndTheUtilityFunctions)
{
	EepromLibrary &lib = load();
	const eeprom_lib_desc_t *desc = lib.open_lib();
	ASSERT_NE(desc, nullptr);
	// A second call must return the same address: the host gets one lasting descriptor, not a new
	// one per call.
	EXPECT_EQ(lib.open_lib(), desc);
	EXPECT_EQ(reinterpret_cast<void *>(desc->get_calibration_items),
		  lib.module_symbol("_eeprom_get_calibration_items"));
	EXPECT_EQ(reinterpret_cast<void *>(desc->format_calibration_data),
		  lib.module_symbol("_eeprom_format_calibration_data"));
	EXPECT_EQ(desc->autofocus_calibration, nullptr);
	// The expected address is the one this test program sees, so the library has to use the shared
	// function and not a private copy of it.
	EXPECT_EQ(desc->whitebalance_calibration, &eeprom_whitebalance_calibration);
	EXPECT_EQ(desc->lensshading_calibration, &eeprom_lensshading_calibration);

	// Only with 4-byte pointers do the slots lie at their documented offsets 0, 4, 8, 12 and 16.
	// With wider pointers the field comparisons above have to suffice.
	if (sizeof(void *) == 4) {
		const uint8_t *bytes = descriptor();
		const auto slot = [&](size_t offset) {
			uint32_t value;
			memcpy(&value, bytes + offset, sizeof(value));
			return value;
		};
		EXPECT_EQ(slot(0), uint32_t(reinterpret_cast<uintptr_t>(
					   lib.module_symbol("_eeprom_get_calibration_items"))));
		EXPECT_EQ(slot(4), uint32_t(reinterpret_cast<uintptr_t>(
					   lib.module_symbol("_eeprom_format_calibration_data"))));
		EXPECT_EQ(slot(8), 0u);
		EXPECT_EQ(slot(12),
			  uint32_t(reinterpret_cast<uintptr_t>(&eeprom_whitebalance_calibration)));
		EXPECT_EQ(slot(16),
			  uint32_t(reinterpret_cast<uintptr_t>(&eeprom_lensshading_calibration)));
	}
}

TEST_P(FrontDescriptorTest, WordsAtTheirDocumentedOffsetsAndZeroElsewhere)
{
	load();
	const uint8_t *desc = descriptor();
	// With 8-byte pointers the words end at 15876 and alignment pads the struct to 15880, so the
	// documented size can be compared only with 4-byte pointers.
	if (sizeof(void *) == 4) {
		EXPECT_EQ(sizeof(eeprom_lib_desc_t), kDescriptorBytes);
	}
	for (const auto &[offset, value] : kFrontWords)
		EXPECT_EQ(word_at(desc, offset), value) << "offset " << offset;

	/* Every other byte from the three spare slots at 20 to the end. */
	for (size_t documented = 20; documented < kDescriptorBytes; documented += 4) {
		// Listed words, including those listed as 0, were compared in the loop above.
		if (kFrontWords.count(documented))
			continue;
		// Stops at the first stray word; thousands of words are scanned, and a shifted layout
		// would otherwise flood the output.
		ASSERT_EQ(word_at(desc, documented), 0u) << "offset " << documented;
	}
}

TEST_P(FrontDescriptorTest, FieldsMatchTheFrontFamily)
{
	EepromLibrary &lib = load();
	const eeprom_lib_desc_t &d = *lib.open_lib();
	EXPECT_EQ(d.power_up_count, 6u);
	EXPECT_EQ(d.power_down_count, 5u);
	EXPECT_EQ(d.bus_setting, 1u);
	EXPECT_EQ(d.map_count, 1u);
	EXPECT_EQ(d.maps[0].slave_addr, 0xa2u);
	EXPECT_EQ(d.maps[0].setting_count, 1u);
	const reg_setting_t &read = d.maps[0].settings[0];
	EXPECT_EQ(read.address, 0u);
	EXPECT_EQ(read.address_width, 2u);
	EXPECT_EQ(read.value, 6390u);
	EXPECT_EQ(read.value_width, 1u);
	EXPECT_EQ(read.operation, 2u);
	EXPECT_EQ(read.delay, 1u);
	// A sequence entry is four words, 16 bytes. Entry 4 starts at 32 + 4 * 16 = 96, so its value
	// is the word documented at 104.
	EXPECT_EQ(d.power_up_sequence[4].value, 24000000);
	EXPECT_EQ(d.power_down_sequence[2].index, 1u); /* supply 1 goes down first */
}

TEST_P(FrontDescriptorTest, NoEntryPointChangesTheDescriptor)
{
	VendorDataDir dir;
	EepromLibrary &lib = load();
	const uint8_t *desc = descriptor();
	// A copy of the bytes, padding included, because desc points at the live descriptor and would
	// show any change on both sides of the comparison.
	const std::vector<uint8_t> before(desc, desc + sizeof(eeprom_lib_desc_t));
	const OtpImage otp = front_image();
	Record rec;
	rec.set_otp(otp.bytes());
	// The image is valid, so all three calls take their full decoding and export paths, where a
	// stray write would be most likely to show.
	lib.format(rec.ctrl());
	lib.items(rec.ctrl());
	call_lensshading(rec.ctrl());
	EXPECT_EQ(lib.open_lib(), reinterpret_cast<const eeprom_lib_desc_t *>(desc));
	EXPECT_EQ(std::vector<uint8_t>(desc, desc + sizeof(eeprom_lib_desc_t)), before);
}

TEST_P(FrontDescriptorTest, ExportsOnlyTheFourEntryPoints)
{
	EepromLibrary &lib = load();
	for (const char *suffix :
	     { "_eeprom_open_lib", "_eeprom_get_calibration_items",
	       "_eeprom_format_calibration_data", "_eeprom_format_lensshading" })
		EXPECT_NE(lib.module_symbol(suffix), nullptr) << suffix;
	for (const char *suffix :
	     { "_eeprom_get_crosstalk", "_eeprom_checksum", "_eeprom_get_module_info",
	       "_eeprom_format_wbdata", "_autofocus_calibration" })
		EXPECT_EQ(lib.module_symbol(suffix), nullptr) << suffix;
	// These are looked up by their full names, without the module prefix. A non-null result means
	// that a helper or a state variable is visible outside the library.
	for (const char *name : { "module_info_t", "af_data_t", "print_matrix", "sdk_getLoglevel",
				  "g_wbc_valid", "g_lsc_valid" })
		EXPECT_EQ(lib.symbol(name), nullptr) << name;
}

// Runs only the tests declared with FrontDescriptorTest; those of the base FrontTest are
// instantiated in format_test.cpp.
INSTANTIATE_TEST_SUITE_P(Front, FrontDescriptorTest, ::testing::ValuesIn(kFrontModules),
			 module_param_name);
