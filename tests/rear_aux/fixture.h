/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A rear auxiliary module EEPROM image with every block valid, written at
 * the offsets of rear_aux/layout.h (as literals, an independent copy);
 * an actuator record in the 70-byte layout addressed by the byte offsets
 * of actuator/actuator_driver_table.h; and a test base that loads
 * a fresh copy of the library under test.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "module_registry.h"

#include "actuator/actuator_driver_table.h"
#include "tests/kit/actuator_record.h"
#include "tests/kit/log.h"
#include "tests/kit/plugin_test.h"
#include "tests/kit/otp_image.h"
#include "tests/kit/plugin.h"
#include "tests/kit/record.h"
#include "tests/kit/scratch_dir.h"
#include "tests/rear/image_size.h"

namespace camtest {

/* Grid point i: R 1000 + i, Gr 2000 + i, Gb 3000 + i, B 4000 + i. */
inline uint16_t aux_lsc_value(unsigned channel, unsigned i)
{
	return static_cast<uint16_t>(1000 * (channel + 1) + i);
}

inline int16_t aux_pd_coefficient(unsigned i)
{
	return static_cast<int16_t>(7 * int(i) - 150);
}

/* Crosstalk data byte i (OTP byte 4963 + i). */
inline uint8_t crosstalk_byte(unsigned i)
{
	return static_cast<uint8_t>(i * 7 + 3);
}

/* The AF block with the given codes; the other AF words are fixed. */
inline void put_af_codes(OtpImage &otp, uint16_t macro, uint16_t infinity)
{
	otp.be16(68, infinity);
	otp.be16(70, macro);
	otp.be16(76, 250); /* down */
	otp.be16(78, 650); /* up */
	otp.be16(80, 400); /* up-down */
	otp.seal(66, 67, 81, 82);
}

inline OtpImage rear_aux_image()
{
	OtpImage otp(kRearImageBytes);
	otp[1] = 0x2b; /* module id */
	otp[2] = 21;   /* 2021 */
	otp[3] = 3;
	otp[4] = 9;

	put_af_codes(otp, 600, 200);

	otp[88] = 0;	    /* store the reciprocal of Gb/Gr */
	otp.be16(90, 614);  /* R/Gr */
	otp.be16(92, 691);  /* B/Gr */
	otp.be16(94, 2048); /* Gb/Gr 2.0 */
	otp.seal(86, 87, 101, 102);

	for (unsigned i = 0; i < 221; i++)
		for (unsigned channel = 0; channel < 4; channel++)
			otp.be16(135 + 8 * i + 2 * channel, aux_lsc_value(channel, i));
	otp.seal(130, 131, 1902, 1903);

	/* Where the rear main module keeps its AEC block: valid, and not this module's. */
	otp.be16(3684, 1024);
	otp.be16(3686, 256);
	otp.seal(3682, 3683, 3694, 3695);

	otp.be16(3700, 4);  /* version */
	otp.be16(3702, 17); /* width */
	otp.be16(3704, 13); /* height */
	for (unsigned i = 0; i < 221; i++) {
		otp.be16(3706 + 2 * i, static_cast<uint16_t>(600 + i));
		otp.be16(4148 + 2 * i, static_cast<uint16_t>(900 + i));
	}
	otp.be16(4590, 44);
	otp.be16(4592, 55);
	otp.be16(4594, 66);
	for (unsigned i = 0; i < 48; i++)
		otp.be16(4596 + 2 * i, static_cast<uint16_t>(aux_pd_coefficient(i)));
	otp.seal(3698, 3699, 4691, 4692);

	for (unsigned i = 0; i < 560; i++)
		otp[4963 + i] = crosstalk_byte(i);
	otp.seal(4962, 4963, 5522, 5523);
	return otp;
}

inline std::vector<uint8_t> expected_crosstalk_file()
{
	std::vector<uint8_t> bytes;
	for (unsigned i = 0; i < 560; i++)
		bytes.push_back(crosstalk_byte(i));
	return bytes;
}

/* The modules of this family in the registry, cmake/modules.cmake. */
inline const char *const kRearAuxModules[] = { CAMCAL_REAR_AUX_MODULES };

class RearAuxTest : public EepromLibraryTest
{
};

} // namespace camtest
