// SPDX-License-Identifier: Apache-2.0
#include <array>
#include <map>

#include <dlfcn.h>

#include "tests/rear_aux/fixture.h"

using namespace camtest;

namespace {

// Checks the descriptor that the library hands to its host, word by word, and which symbols the
// library exports. Expected values are kept by their offsets in the 32-bit layout and converted
// for the running build, so one table serves both pointer sizes. Words not listed are expected to
// be zero, so a stray value fails too. Further tests run the entry points through the descriptor
// and compare its bytes before and after, since it has to stay one constant object.
constexpr size_t kDescriptorBytes = 15856;

/*
 * This build's offset of a documented descriptor offset: the same in the 32-bit
 * build; with 8-byte pointers the five slots double and the rest moves
 * up by 20 bytes.
 */
constexpr size_t desc_offset(size_t documented)
{
	if (sizeof(void *) == 4)
		return documented;
	// Slot 16 moves to 32, and the first word after the slots moves from 20 to 40, just behind
	// five 8-byte pointers.
	return documented < 20 ? documented * 2 : documented + 20;
}

uint32_t desc_word(const eeprom_lib_desc_t *desc, size_t documented)
{
	uint32_t word;
	// Copying the bytes reads the word without treating the structure as an array of another type.
	memcpy(&word, reinterpret_cast<const uint8_t *>(desc) + desc_offset(documented),
	       sizeof(word));
	return word;
}

/* Documented offset and value of every non-zero word after the five slots. */
std::vector<std::pair<size_t, uint32_t>> rear_aux_words()
{
	std::vector<std::pair<size_t, uint32_t>> words;
	// Entries are four words, 16 bytes apart. The clock rate, word 2 of entry 5 in the list at 32,
	// therefore lands at 32 + 80 + 8 = 120.
	auto steps = [&](size_t at, const std::vector<std::array<uint32_t, 4>> &entries) {
		for (size_t i = 0; i < entries.size(); i++)
			for (size_t w = 0; w < 4; w++)
				words.push_back({ at + 16 * i + 4 * w, entries[i][w] });
	};
	steps(32, {
			  { 1, 0, 0, 1 },	 /* line 0 low */
			  { 2, 2, 0, 1 },	 /* supply 2 */
			  { 2, 1, 0, 0 },	 /* supply 1 */
			  { 2, 0, 0, 1 },	 /* supply 0 */
			  { 1, 6, 2, 5 },	 /* line 6 high */
			  { 0, 0, 24000000, 1 }, /* clock 0 at 24 MHz */
			  { 1, 0, 2, 10 },	 /* line 0 high */
		  });
	// The number of entries in the list above, to be changed together with it. The list's area
	// from 32 to 224 has room for 12; the unused ones must be zero.
	words.push_back({ 224, 7 });
	// Not the first list reversed: the supplies come in the order 2, 1, 0 there and 1, 2, 0 here,
	// so a change to one list has to be checked against the other.
	steps(228, {
			   { 0, 0, 0, 1 }, /* clock 0 off */
			   { 1, 0, 0, 1 }, /* line 0 low */
			   { 1, 6, 0, 5 }, /* line 6 low */
			   { 2, 1, 0, 0 }, /* supply 1 */
			   { 2, 2, 0, 1 }, /* supply 2 */
			   { 2, 0, 0, 1 }, /* supply 0 */
		   });
	words.push_back({ 420, 6 });
	words.push_back({ 424, 0 });	/* bus_setting */
	words.push_back({ 428, 0xb0 }); /* map 0 slave_addr */
	// 7158 is the size of the whole OTP image, the same number the buffer tests use.
	const uint32_t read[] = { 0, 2, 7158, 1, 2, 0 };
	for (size_t w = 0; w < 6; w++)
		words.push_back({ 432 + 4 * w, read[w] });
	words.push_back({ 2352, 1 });  /* setting_count */
	words.push_back({ 15852, 1 }); /* map_count */
	return words;
}

} // namespace

TEST_P(RearAuxTest, DescriptorHoldsTheFamilyValuesAndZerosElsewhere)
{
	EepromLibrary &lib = load();
	const eeprom_lib_desc_t *desc = lib.open_lib();
	ASSERT_NE(desc, nullptr);

	// Every word after the slots starts out as zero and the listed ones are then overwritten,
	// which makes 3959 comparisons.
	std::map<size_t, uint32_t> expected;
	for (size_t offset = 20; offset < kDescriptorBytes; offset += 4)
		expected[offset] = 0;
	for (const auto &[offset, value] : rear_aux_words())
		expected[offset] = value;
	for (const auto &[offset, value] : expected)
		EXPECT_EQ(desc_word(desc, offset), value) << "documented offset " << offset;

	EXPECT_EQ(reinterpret_cast<void *>(desc->get_calibration_items),
		  lib.module_symbol("_eeprom_get_calibration_items"));
	EXPECT_EQ(reinterpret_cast<void *>(desc->format_calibration_data),
		  lib.module_symbol("_eeprom_format_calibration_data"));
	// Only tested for being set, because the function is not exported and there is no symbol to
	// compare it with.
	EXPECT_NE(desc->autofocus_calibration, nullptr);
	// The white balance and lens shading slots hold functions shared under plain names, found in
	// the global scope and not under the module's prefix.
	EXPECT_EQ(reinterpret_cast<void *>(desc->whitebalance_calibration),
		  dlsym(RTLD_DEFAULT, "eeprom_whitebalance_calibration"));
	EXPECT_EQ(reinterpret_cast<void *>(desc->lensshading_calibration),
		  dlsym(RTLD_DEFAULT, "eeprom_lensshading_calibration"));
	// Reading the slots as raw words also pins their order, independently of the member names.
	if (sizeof(void *) == 4) {
		const auto address = [](void *symbol) {
			return uint32_t(reinterpret_cast<uintptr_t>(symbol));
		};
		EXPECT_EQ(desc_word(desc, 0),
			  address(lib.module_symbol("_eeprom_get_calibration_items")));
		EXPECT_EQ(desc_word(desc, 4),
			  address(lib.module_symbol("_eeprom_format_calibration_data")));
		EXPECT_NE(desc_word(desc, 8), 0u); /* the AF adjustment, not exported */
		EXPECT_EQ(desc_word(desc, 12),
			  address(dlsym(RTLD_DEFAULT, "eeprom_whitebalance_calibration")));
		EXPECT_EQ(desc_word(desc, 16),
			  address(dlsym(RTLD_DEFAULT, "eeprom_lensshading_calibration")));
		// Left to the 32-bit build: with 8-byte pointers the 15876 bytes are padded to a multiple
		// of 8.
		EXPECT_EQ(sizeof(eeprom_lib_desc_t), kDescriptorBytes);
	}
}

// A host may keep the pointer, so opening again must return the same address and no entry point
// may write to the object.
TEST_P(RearAuxTest, DescriptorIsTheSameObjectAndNeverChanges)
{
	VendorDataDir dir;
	EepromLibrary &lib = load();
	const eeprom_lib_desc_t *desc = lib.open_lib();
	EXPECT_EQ(lib.open_lib(), desc);
	const auto *bytes = reinterpret_cast<const uint8_t *>(desc);
	const std::vector<uint8_t> before(bytes, bytes + sizeof(eeprom_lib_desc_t));

	const OtpImage otp = rear_aux_image();
	Record rec;
	rec.set_otp(otp.bytes());
	ActuatorRecord actuator;
	actuator.dw9763_tuning();
	rec.set_actuator(actuator.table());
	// Formatting comes first, as the other two calls depend on what it decodes. They go through
	// the descriptor's own slots, the way a host would call them.
	desc->format_calibration_data(rec.ctrl());
	desc->get_calibration_items(rec.ctrl());
	EXPECT_EQ(desc->autofocus_calibration(rec.ctrl()), 1);
	// These two results show that the calls really did their work, so the unchanged bytes below
	// mean something.
	EXPECT_EQ(rec.i32(212), 1);
	EXPECT_EQ(actuator.u16(6176), 135);

	EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof(eeprom_lib_desc_t)), before);
	EXPECT_EQ(lib.open_lib(), desc);
}

TEST_P(RearAuxTest, ExportsOnlyTheEntryPointsAndTheTwoObjects)
{
	VendorDataDir dir;
	EepromLibrary &lib = load();
	for (const char *suffix : { "_eeprom_open_lib", "_eeprom_get_calibration_items",
				    "_eeprom_format_calibration_data" })
		EXPECT_NE(lib.module_symbol(suffix), nullptr) << suffix;
	// Internal helpers must stay hidden; exporting one under these names would make its lookup
	// succeed here.
	for (const char *suffix :
	     { "_autofocus_calibration", "_eeprom_get_crosstalk", "_checksum", "_read_info",
	       "_eeprom_format_wbdata", "_eeprom_format_lensshading", "_eeprom_format_afdata",
	       "_eeprom_format_pdafgain", "_eeprom_format_dcdata", "_eeprom_format_arcsoft" })
		EXPECT_EQ(lib.module_symbol(suffix), nullptr) << suffix;
	for (const char *name :
	     { "sdk_getLoglevel", "print_matrix", "g_afc_valid", "g_wbc_valid", "g_lsc_valid" })
		EXPECT_EQ(lib.symbol(name), nullptr) << name;

	const auto *af_data = static_cast<const uint32_t *>(lib.symbol("af_data_t"));
	ASSERT_NE(af_data, nullptr);
	ASSERT_NE(lib.symbol("module_info_t"), nullptr);
	EXPECT_EQ(*af_data, 0u);

	/* af_data_t is exported and never used. */
	const OtpImage otp = rear_aux_image();
	Record rec;
	rec.set_otp(otp.bytes());
	ActuatorRecord actuator;
	actuator.dw9763_tuning();
	rec.set_actuator(actuator.table());
	lib.format(rec.ctrl());
	lib.items(rec.ctrl());
	EXPECT_EQ(lib.autofocus(rec.ctrl()), 1);
	EXPECT_EQ(*af_data, 0u);
}
