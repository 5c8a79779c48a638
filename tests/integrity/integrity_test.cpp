// SPDX-License-Identifier: Apache-2.0
/*
 * Whatever the OTP holds, a plug-in writes only the listed fields of the
 * record and of the actuator record, never allocates, and leaves its
 * descriptor as it was, at every log level.
 */
#include <functional>

#include <gtest/gtest.h>

#include "platform/vendor_data_dir.h"
#include "tests/bench/module_facts.h"
#include "tests/integrity/alloc_counter.h"
#include "tests/kit/actuator_record.h"
#include "tests/kit/log.h"
#include "tests/kit/otp_image.h"
#include "tests/kit/plugin.h"
#include "tests/kit/record.h"
#include "tests/kit/scratch_dir.h"

using namespace camtest;

namespace {

/* Pseudo-random bytes with every block of the family valid (or, if broken, every flag wrong). */
OtpImage image_for(const FamilyFacts &family, bool valid, uint32_t seed)
{
	OtpImage otp(family.image_bytes);
	// A linear congruential generator modulo 2^32 whose top byte is used, so equal seeds give
	// equal images. Seed 7 gives the state 1025555898 first, and so byte 0 is 61.
	uint32_t state = seed;
	for (size_t i = 0; i < otp.size(); i++) {
		state = state * 1664525u + 1013904223u;
		otp[i] = static_cast<uint8_t>(state >> 24);
	}
	// Runs after the fill because a checksum covers the bytes as they finally stand. In a broken
	// image only a flag that happened to come out as 1 needs changing; any other value is already
	// wrong.
	for (const Block &b : family.blocks) {
		if (valid)
			otp.seal(b.flag, b.first, b.last, b.checksum);
		else if (otp[b.flag] == 1)
			otp[b.flag] = 0;
	}
	return otp;
}

// An empty list, as for autofocus, means that no byte of the record may change. Any name not
// tested for here gets the ranges of format.
std::vector<Range> allowed_writes(const FamilyFacts &family, const std::string &entry)
{
	if (entry == "items")
		return { items_writes(family) };
	if (entry == "autofocus")
		return {};
	if (entry == "lensshading")
		return ranges::lsc_tables();
	return format_writes(family);
}

std::vector<std::string> entries_of(const FamilyFacts &family)
{
	return { "format", "items", family.third_entry };
}

// Points into the list behind all_module_facts(), which therefore has to outlive the tests.
struct Param {
	const ModuleFacts *module;
	const char *level;
};

void PrintTo(const Param &param, std::ostream *os)
{
	*os << param.module->name << " at level " << param.level;
}

// GoogleTest accepts only letters, digits and underscores here, and each name must be unique;
// module plus level gives that as long as module names do.
std::string param_name(const ::testing::TestParamInfo<Param> &info)
{
	return std::string(info.param.module->name) + "_level" + info.param.level;
}

std::vector<Param> all_params()
{
	std::vector<Param> params;
	// The rear libraries let errors through at every level and add one more kind of line at each
	// of 3, 4 and 5, so these four levels cover each set of lines.
	for (const ModuleFacts &m : all_module_facts())
		for (const char *level : { "0", "3", "4", "5" })
			params.push_back({ &m, level });
	return params;
}

class Integrity : public ::testing::TestWithParam<Param>
{
protected:
	void SetUp() override
	{
		reset_platform();
		// Must come before the library is loaded, which resolves its log level from these
		// properties.
		set_debug_properties(GetParam().level, "");
		lib_ = std::make_unique<EepromLibrary>(GetParam().module->name);
		ASSERT_TRUE(lib_->loaded()) << lib_->error();
	}

	// Any name but the first three ends up at the exported lens shading function, so a family's
	// third_entry has to be "autofocus" or "lensshading".
	void call(const std::string &entry, eeprom_ctrl_t *ctrl)
	{
		if (entry == "format")
			lib_->format(ctrl);
		else if (entry == "items")
			lib_->items(ctrl);
		else if (entry == "autofocus")
			lib_->autofocus(ctrl);
		else
			reinterpret_cast<void (*)(eeprom_ctrl_t *)>(
				lib_->module_symbol("_eeprom_format_lensshading"))(ctrl);
	}

	std::unique_ptr<EepromLibrary> lib_;
};

} // namespace

TEST_P(Integrity, EveryEntryWritesOnlyItsFields)
{
	VendorDataDir dir;
	const FamilyFacts &family = *GetParam().module;
	// The descriptor's bytes are copied before the first entry runs and compared after the last
	// one, so a write by any of the calls between shows.
	const eeprom_lib_desc_t *desc = lib_->open_lib();
	const std::vector<uint8_t> descriptor(reinterpret_cast<const uint8_t *>(desc),
					      reinterpret_cast<const uint8_t *>(desc) +
						      sizeof(*desc));

	for (bool valid : { true, false }) {
		// No size may exceed image_bytes, since the buffer is cut from the front of the image. In
		// the rear layout 5000 ends inside the block that starts at 4962, 1900 just before the
		// lens shading checksum at 1903, 100 inside the white-balance block and 3 inside the
		// identity bytes. The size also serves as the seed, so each length sees different data.
		for (uint32_t size : { uint32_t(family.image_bytes), 5000u, 1900u, 100u, 3u }) {
			const OtpImage otp = image_for(family, valid, size);
			/* Exactly size bytes on the heap, so a read past them is caught. */
			std::vector<uint8_t> bytes(otp.bytes().begin(), otp.bytes().begin() + size);
			for (const std::string &entry : entries_of(family)) {
				// Both records are made anew for each entry, so one entry's writes cannot hide or
				// excuse those of the next.
				Record rec(0x6b);
				rec.set_otp(bytes);
				ActuatorRecord actuator(0x4d);
				actuator.dw9763_tuning();
				rec.set_actuator(actuator.table());
				const std::vector<uint8_t> before = rec.snapshot();
				const std::vector<uint8_t> actuator_before = actuator.snapshot();
				log_clear();
				call(entry, rec.ctrl());
				const std::string what = entry + (valid ? " valid" : " broken") +
							 " size " + std::to_string(size);
				EXPECT_EQ(changes_outside(before, rec.snapshot(),
							  allowed_writes(family, entry)),
					  "")
					<< what;
				EXPECT_EQ(ActuatorRecord::changed_outside_adjusted(
						  actuator_before, actuator.snapshot()),
					  std::vector<size_t>{})
					<< what;
				// The six 32-bit flags at 208, 212, 216, 220, 224 and 228. The items entry has to
				// leave 0 or 1 in each, even for a broken or cut image. is_dual at 232 is left out
				// because some families leave it to the host.
				for (size_t offset = 208; offset <= 228; offset += 4) {
					const int32_t flag = rec.i32(offset);
					EXPECT_TRUE(entry != "items" || flag == 0 || flag == 1)
						<< what << " " << offset;
				}
			}
		}
	}
	EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(desc),
				       reinterpret_cast<const uint8_t *>(desc) + sizeof(*desc)),
		  descriptor);
	// Asking again must give the same descriptor, not a second one.
	EXPECT_EQ(lib_->open_lib(), desc);
}

/*
 * A record whose every byte differs from its neighbours: a copy that
 * carries bytes from one place to another (a table's reserved bytes into
 * the next table's) shows, which a uniform fill would hide.
 */
TEST_P(Integrity, NoBytesAreCarriedBetweenFields)
{
	VendorDataDir dir;
	const FamilyFacts &family = *GetParam().module;
	const OtpImage otp = image_for(family, true, uint32_t(family.image_bytes));
	for (const std::string &entry : entries_of(family)) {
		Record rec;
		uint8_t *bytes = rec.bytes();
		// Because 37 is odd, the values 11, 48, 85 and so on run through all 256 before one
		// repeats, so equal bytes lie a multiple of 256 apart.
		for (size_t i = 0; i < sizeof(eeprom_ctrl_t); i++)
			bytes[i] = uint8_t(i * 37 + 11);
		// The OTP buffer and the actuator record are set after the fill, which would overwrite
		// them in the record.
		rec.set_otp(otp.bytes());
		ActuatorRecord actuator(0x4d);
		actuator.dw9763_tuning();
		rec.set_actuator(actuator.table());
		const std::vector<uint8_t> before = rec.snapshot();
		call(entry, rec.ctrl());
		EXPECT_EQ(changes_outside(before, rec.snapshot(), allowed_writes(family, entry)), "")
			<< entry;
	}
}

TEST_P(Integrity, NullRecordAndBufferAreRefused)
{
	const FamilyFacts &family = *GetParam().module;
	for (const std::string &entry : entries_of(family)) {
		// Nothing is compared after this call: returning at all is the pass.
		call(entry, nullptr);
		Record rec(0x6b);
		// The size stays that of a full image, so only the null pointer can be the reason to
		// refuse.
		rec.set_otp(nullptr, uint32_t(family.image_bytes));
		const std::vector<uint8_t> before = rec.snapshot();
		call(entry, rec.ctrl());
		EXPECT_EQ(changes_outside(before, rec.snapshot(), allowed_writes(family, entry)), "")
			<< entry;
	}
}

TEST_P(Integrity, NoHeapAllocation)
{
	VendorDataDir dir;
	/* Export opens fail in front of the C library, which would allocate a FILE. */
	vendor_data_fail_next_opens(1000);
	const FamilyFacts &family = *GetParam().module;
	const OtpImage otp = image_for(family, true, 7);
	ActuatorRecord actuator;
	actuator.dw9763_tuning();
	Record rec;
	rec.set_otp(otp.bytes());
	rec.set_actuator(actuator.table());
	/* Every address is taken before counting: looking symbols up allocates. */
	const eeprom_lib_desc_t *desc = lib_->open_lib();
	using entry_fn = void (*)(eeprom_ctrl_t *);
	// Null when the module does not export it, hence the test before the call below. The entries
	// are called through plain pointers because the EepromLibrary helpers build symbol names as
	// strings, which may allocate.
	const auto lensshading =
		reinterpret_cast<entry_fn>(lib_->module_symbol("_eeprom_format_lensshading"));
	const auto open_lib = reinterpret_cast<const eeprom_lib_desc_t *(*)(void)>(
		lib_->module_symbol("_eeprom_open_lib"));
	// Declared outside the block so that counting has stopped, with the end of the block, before
	// the assertion runs; GoogleTest may allocate itself.
	unsigned long counted;
	{
		const unsigned long start = alloc_count();
		CountAllocations counting;
		open_lib();
		desc->format_calibration_data(rec.ctrl());
		desc->get_calibration_items(rec.ctrl());
		if (desc->autofocus_calibration)
			desc->autofocus_calibration(rec.ctrl());
		if (lensshading)
			lensshading(rec.ctrl());
		// Has to be the last step in the block: the difference covers just the entry calls above.
		counted = alloc_count() - start;
	}
	EXPECT_EQ(counted, 0u);
}

INSTANTIATE_TEST_SUITE_P(AllModules, Integrity, ::testing::ValuesIn(all_params()), param_name);

// Guards NoHeapAllocation, which would pass with a counter that never counts.
TEST(AllocCounter, SeesAnAllocation)
{
	const unsigned long start = alloc_count();
	{
		CountAllocations counting;
		// The volatile pointer keeps the compiler from dropping the malloc and free pair as
		// unused.
		void *volatile p = malloc(64);
		free(p);
	}
	EXPECT_GE(alloc_count() - start, 1u);
}
