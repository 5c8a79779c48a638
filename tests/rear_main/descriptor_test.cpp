// SPDX-License-Identifier: Apache-2.0
#include <dlfcn.h>

#include <fstream>
#include <sstream>

#include "tests/rear_main/fixture.h"

using namespace camtest;

namespace {

// Checks the descriptor that open_lib returns: its function pointers, power sequences and memory
// map, and that calls do not alter it. On a 32-bit build an expected image is put together word by
// word and compared with the whole descriptor, reading through the helper here; on other builds
// named fields are checked instead. A second test looks up the memory mapping of the descriptor
// and compares its bytes before and after the calls made through it.
uint32_t word_at(const void *base, size_t offset)
{
	uint32_t word;
	memcpy(&word, static_cast<const uint8_t *>(base) + offset, 4);
	return word;
}

/* Permissions of the mapping that holds address, from /proc/self/maps. */
std::string mapping_permissions(const void *address)
{
	std::ifstream maps("/proc/self/maps");
	std::string line;
	const uintptr_t at = reinterpret_cast<uintptr_t>(address);
	while (std::getline(maps, line)) {
		std::istringstream fields(line);
		std::string range, perms;
		fields >> range >> perms;
		const size_t dash = range.find('-');
		// The range is two hexadecimal numbers joined by a dash. The end is exclusive, so an
		// address equal to it belongs to a later mapping.
		const uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
		const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
		if (at >= start && at < end)
			return perms;
	}
	// With no mapping found, the empty string fails the caller's comparison with "r-".
	return "";
}

} // namespace

TEST_P(RearMainTest, DescriptorHoldsTheRearMainValues)
{
	EepromLibrary &lib = load();
	const eeprom_lib_desc_t *desc = lib.open_lib();
	// Two calls must give the same address, so the descriptor is one object and not built per
	// call.
	ASSERT_EQ(desc, lib.open_lib());

	EXPECT_EQ(reinterpret_cast<void *>(desc->get_calibration_items),
		  lib.module_symbol("_eeprom_get_calibration_items"));
	EXPECT_EQ(reinterpret_cast<void *>(desc->format_calibration_data),
		  lib.module_symbol("_eeprom_format_calibration_data"));
	EXPECT_NE(desc->autofocus_calibration, nullptr);
	EXPECT_EQ(lib.module_symbol("_autofocus_calibration"), nullptr); /* not exported */
	// Looked up in the global scope: the descriptor must point at the shared function itself.
	EXPECT_EQ(reinterpret_cast<void *>(desc->whitebalance_calibration),
		  dlsym(RTLD_DEFAULT, "eeprom_whitebalance_calibration"));
	EXPECT_EQ(reinterpret_cast<void *>(desc->lensshading_calibration),
		  dlsym(RTLD_DEFAULT, "eeprom_lensshading_calibration"));

	if (sizeof(void *) != 4) {
		/* Byte offsets bind the 32-bit build; here the fields must still hold the values. */
		EXPECT_EQ(desc->power_up_count, 7u);
		EXPECT_EQ(desc->power_up_sequence[5].value, 24000000);
		EXPECT_EQ(desc->power_up_sequence[5].delay, 10u);
		EXPECT_EQ(desc->power_down_count, 6u);
		EXPECT_EQ(desc->power_down_sequence[5].index, 1u);
		EXPECT_EQ(desc->bus_setting, 0u);
		EXPECT_EQ(desc->maps[0].slave_addr, 0xa0u);
		EXPECT_EQ(desc->maps[0].settings[0].value, 7158u);
		EXPECT_EQ(desc->maps[0].setting_count, 1u);
		EXPECT_EQ(desc->map_count, 1u);
		return;
	}

	/* Expected descriptor image, word by word at the documented offsets. */
	std::vector<uint32_t> words(15856 / 4, 0);
	auto put = [&](size_t offset, uint32_t value) { words.at(offset / 4) = value; };
	put(0, uint32_t(reinterpret_cast<uintptr_t>(
		       lib.module_symbol("_eeprom_get_calibration_items"))));
	put(4, uint32_t(reinterpret_cast<uintptr_t>(
		       lib.module_symbol("_eeprom_format_calibration_data"))));
	/* Slot 2, the AF adjustment, is not exported: any address but NULL. */
	EXPECT_NE(word_at(desc, 8), 0u);
	// Takes over the descriptor's own value, so the comparison loop passes for this slot; the
	// check above is its real test.
	put(8, word_at(desc, 8));
	put(12, uint32_t(reinterpret_cast<uintptr_t>(
			dlsym(RTLD_DEFAULT, "eeprom_whitebalance_calibration"))));
	put(16, uint32_t(reinterpret_cast<uintptr_t>(
			dlsym(RTLD_DEFAULT, "eeprom_lensshading_calibration"))));
	// Four words per step; the third is the value and the fourth the delay, as in 24000000 and 10.
	// The array starts at 32 and its count is at 224, which leaves room for (224 - 32) / 16 = 12
	// steps. The five unused ones must stay zero.
	const uint32_t up[7][4] = {
		{ 1, 0, 0, 5 }, { 2, 1, 0, 1 },		{ 2, 2, 0, 1 },	 { 2, 0, 0, 1 },
		{ 1, 6, 2, 5 }, { 0, 0, 24000000, 10 }, { 1, 0, 2, 10 },
	};
	for (size_t i = 0; i < 7; i++)
		for (size_t w = 0; w < 4; w++)
			put(32 + 16 * i + 4 * w, up[i][w]);
	put(224, 7);
	const uint32_t down[6][4] = {
		{ 0, 0, 0, 1 }, { 1, 0, 0, 5 }, { 1, 6, 0, 5 },
		{ 2, 0, 0, 1 }, { 2, 2, 0, 1 }, { 2, 1, 0, 1 },
	};
	for (size_t i = 0; i < 6; i++)
		for (size_t w = 0; w < 4; w++)
			put(228 + 16 * i + 4 * w, down[i][w]);
	put(420, 6);
	put(424, 0); /* bus_setting */
	put(428, 0xa0);
	// First setting of map 0, with the 7158 bytes to read as its third word. The setting count at
	// 2352 and the map count at 15852 are both 1.
	const uint32_t read[6] = { 0, 2, 7158, 1, 2, 0 };
	for (size_t w = 0; w < 6; w++)
		put(432 + 4 * w, read[w]);
	put(2352, 1);
	put(15852, 1);

	for (size_t i = 0; i < words.size(); i++)
		ASSERT_EQ(word_at(desc, 4 * i), words[i]) << "descriptor offset " << 4 * i;
}

TEST_P(RearMainTest, DescriptorIsReadOnlyAndUnchangedByCalls)
{
	VendorDataDir dir;
	EepromLibrary &lib = load("5", "");
	const eeprom_lib_desc_t *desc = lib.open_lib();
	// Accepts "r--p" as well as "r-xp" and fails on "rw-p", so a write to the descriptor would
	// fault.
	EXPECT_EQ(mapping_permissions(desc).substr(0, 2), "r-");
	// A byte copy covers padding and unused slots too, which a comparison by field would miss.
	const std::vector<uint8_t> before(reinterpret_cast<const uint8_t *>(desc),
					  reinterpret_cast<const uint8_t *>(desc) + sizeof(*desc));
	const OtpImage otp = rear_main_image();
	Record rec;
	rec.set_otp(otp.bytes());
	desc->format_calibration_data(rec.ctrl());
	desc->get_calibration_items(rec.ctrl());
	desc->autofocus_calibration(rec.ctrl());
	EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(desc),
				       reinterpret_cast<const uint8_t *>(desc) + sizeof(*desc)),
		  before);
}
