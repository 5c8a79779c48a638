// SPDX-License-Identifier: Apache-2.0
/*
 * What both rear families do alike, one suite over every rear module of
 * the registry: the white-balance form selector, exact ratios, and the
 * validity flags within one load. Each family's own fixture image, which
 * its test folder registers (tests/rear/rear_families.h), is the input.
 */
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "module_registry.h"

#include "tests/kit/plugin_test.h"
#include "tests/kit/record.h"
#include "tests/rear/rear_families.h"

using namespace camtest;

namespace {

/* The registered family of a module. */
const RearFamily &rear_family_of(const char *module)
{
	for (const RearFamily &family : rear_families())
		for (const char *m : family.modules)
			if (std::strcmp(m, module) == 0)
				return family;
	abort();
}

/* Every module of the registered families, in the registry's order. */
std::vector<const char *> rear_modules()
{
#define REAR_SUITE_MODULE(name, family, supplier) #name,
	const char *const registry[] = { CAMCAL_REGISTERED_MODULES(REAR_SUITE_MODULE) };
#undef REAR_SUITE_MODULE
	std::vector<const char *> all;
	for (const char *module : registry)
		for (const RearFamily &family : rear_families())
			for (const char *m : family.modules)
				if (std::strcmp(m, module) == 0)
					all.push_back(m);
	return all;
}

class RearFamilies : public EepromLibraryTest
{
protected:
	const RearFamily &family() const { return rear_family_of(GetParam()); }
	OtpImage image() const { return family().image(); }
};

TEST_P(RearFamilies, GbGrSelectorChoosesReciprocalOrValue)
{
	struct Case {
		uint8_t selector;
		uint16_t gb_gr;
		float stored;
	};
	const Case cases[] = {
		{ 0, 1024, 1.0f }, { 0, 2048, 0.5f },  { 1, 2048, 2.0f },
		{ 7, 512, 0.5f },  { 0, 0, INFINITY },
	};
	for (const Case &c : cases) {
		EepromLibrary &lib = load();
		OtpImage otp = image();
		otp[88] = c.selector;
		otp.be16(94, c.gb_gr);
		otp.reseal(87, 101, 102);
		Record rec;
		rec.set_otp(otp.bytes());
		lib.format(rec.ctrl());
		EXPECT_EQ(rec.f32(392), c.stored) << int(c.selector) << " " << c.gb_gr;
	}
}

TEST_P(RearFamilies, AwbValueOf1024IsExactlyOne)
{
	EepromLibrary &lib = load();
	OtpImage otp = image();
	otp.be16(90, 1024);
	otp.reseal(87, 101, 102);
	Record rec;
	rec.set_otp(otp.bytes());
	lib.format(rec.ctrl());
	for (size_t i = 0; i < 16; i++)
		EXPECT_EQ(rec.f32(264 + 4 * i), 1.0f) << i;
}

/* A flag once set stays set for the load; a fresh load starts from none. */
TEST_P(RearFamilies, ValidityFlagsPersistWithinALoadAndResetOnReload)
{
	EepromLibrary &lib = load();
	const OtpImage good = image(); /* the record points into it */
	Record rec;
	rec.set_otp(good.bytes());
	lib.format(rec.ctrl());

	OtpImage broken = image();
	broken[1903]++;	  /* LSC checksum */
	broken[86] = 0;	  /* AWB flag */
	broken[82]++;	  /* AF checksum */
	broken[3682] = 2; /* AEC flag: the rear main module's dual-camera block */
	rec.set_otp(broken.bytes());
	lib.format(rec.ctrl());
	lib.items(rec.ctrl());
	for (size_t offset : { 212, 216, 220 })
		EXPECT_EQ(rec.i32(offset), 1) << offset;
	/* is_dual: only a family with the dual-camera block */
	EXPECT_EQ(rec.i32(232), family().facts->has_dual_aec ? 1 : 0);
	/* The AF codes reflect the last call. */
	EXPECT_EQ(rec.u16(396), 0xffff);

	lib_.reset();
	EepromLibrary &fresh = load();
	Record again;
	again.set_otp(broken.bytes());
	fresh.format(again.ctrl());
	fresh.items(again.ctrl());
	for (size_t offset = 208; offset <= 232; offset += 4)
		EXPECT_EQ(again.i32(offset), 0) << offset;
}

INSTANTIATE_TEST_SUITE_P(Rear, RearFamilies, ::testing::ValuesIn(rear_modules()),
			 module_param_name);

} // namespace
