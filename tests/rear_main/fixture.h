/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A rear main module EEPROM image with every block valid, written at the
 * offsets of rear_main/layout.h (as literals, an independent copy), and a test base that loads a fresh copy of
 * the library under test.
 */
#pragma once

#include <gtest/gtest.h>

#include "module_registry.h"

#include "tests/kit/log.h"
#include "tests/kit/plugin_test.h"
#include "tests/kit/otp_image.h"
#include "tests/kit/plugin.h"
#include "tests/kit/record.h"
#include "tests/kit/scratch_dir.h"
#include "tests/rear/image_size.h"
#include "platform/vendor_data_dir.h"

namespace camtest {

/* Grid point i: R 1000 + i, Gr 2000 + i, Gb 3000 + i, B 4000 + i. */
inline uint16_t lsc_value(unsigned channel, unsigned i)
{
	return static_cast<uint16_t>(1000 * (channel + 1) + i);
}

inline int16_t pd_coefficient(unsigned i)
{
	return static_cast<int16_t>(10 * int(i) - 100);
}

inline OtpImage rear_main_image()
{
	OtpImage otp(kRearImageBytes);
	otp[1] = 0x07; /* module id */
	otp[2] = 19;   /* 2019 */
	otp[3] = 6;
	otp[4] = 15;

	otp.be16(68, 300); /* infinity */
	otp.be16(70, 600); /* macro */
	otp.be16(76, 250); /* down */
	otp.be16(78, 650); /* up */
	otp.be16(80, 400); /* up-down */
	otp.seal(66, 67, 81, 82);

	otp[88] = 0;	    /* store the reciprocal of Gb/Gr */
	otp.be16(90, 614);  /* R/Gr */
	otp.be16(92, 691);  /* B/Gr */
	otp.be16(94, 2048); /* Gb/Gr 2.0 */
	otp.seal(86, 87, 101, 102);

	for (unsigned i = 0; i < 221; i++)
		for (unsigned channel = 0; channel < 4; channel++)
			otp.be16(135 + 8 * i + 2 * channel, lsc_value(channel, i));
	otp.seal(130, 131, 1902, 1903);

	otp.be16(3684, 1024); /* brightness ratio */
	otp.be16(3686, 256);  /* master gain */
	otp.be16(3688, 3000); /* master line count */
	otp.be16(3690, 512);  /* aux gain */
	otp.be16(3692, 2500); /* aux line count */
	otp.seal(3682, 3683, 3694, 3695);

	otp.be16(3700, 3);  /* version */
	otp.be16(3702, 17); /* width */
	otp.be16(3704, 13); /* height */
	for (unsigned i = 0; i < 221; i++) {
		otp.be16(3706 + 2 * i, static_cast<uint16_t>(500 + i));
		otp.be16(4148 + 2 * i, static_cast<uint16_t>(700 + i));
	}
	otp.be16(4590, 11);
	otp.be16(4592, 22);
	otp.be16(4594, 33);
	for (unsigned i = 0; i < 48; i++)
		otp.be16(4596 + 2 * i, static_cast<uint16_t>(pd_coefficient(i)));
	otp.seal(3698, 3699, 4691, 4692);

	otp[4963] = 0x5a; /* inside the checksum, not exported */
	for (unsigned i = 0; i < 2048; i++)
		otp[4964 + i] = static_cast<uint8_t>(i);
	otp.seal(4962, 4963, 7011, 7012);
	return otp;
}

/* The modules of this family in the registry, cmake/modules.cmake. */
inline const char *const kRearMainModules[] = { CAMCAL_REAR_MAIN_MODULES };

class RearMainTest : public EepromLibraryTest
{
};

} // namespace camtest
