/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A rear auxiliary module EEPROM image with every block valid, written at
 * the module's documented offsets; an actuator record in the 70-byte
 * layout addressed by documented byte offsets; and a test base that loads
 * a fresh copy of the library under test.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "actuator/actuator_driver_table.h"
#include "tests/support/log.h"
#include "tests/support/otp_image.h"
#include "tests/support/plugin.h"
#include "tests/support/record.h"
#include "tests/support/scratch_dir.h"

namespace camtest {

inline constexpr size_t kRearImageBytes = 7158;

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
	otp.be16(76, 250);	/* down */
	otp.be16(78, 650);	/* up */
	otp.be16(80, 400);	/* up-down */
	otp.seal(66, 67, 81, 82);
}

inline OtpImage rear_aux_image()
{
	OtpImage otp(kRearImageBytes);
	otp[1] = 0x2b;	/* module id */
	otp[2] = 21;	/* 2021 */
	otp[3] = 3;
	otp[4] = 9;

	put_af_codes(otp, 600, 200);

	otp[88] = 0;		/* store the reciprocal of Gb/Gr */
	otp.be16(90, 614);	/* R/Gr */
	otp.be16(92, 691);	/* B/Gr */
	otp.be16(94, 2048);	/* Gb/Gr 2.0 */
	otp.seal(86, 87, 101, 102);

	for (unsigned i = 0; i < 221; i++)
		for (unsigned channel = 0; channel < 4; channel++)
			otp.be16(135 + 8 * i + 2 * channel, aux_lsc_value(channel, i));
	otp.seal(130, 131, 1902, 1903);

	/* Where the rear main module keeps its AEC block: valid, and not this module's. */
	otp.be16(3684, 1024);
	otp.be16(3686, 256);
	otp.seal(3682, 3683, 3694, 3695);

	otp.be16(3700, 4);	/* version */
	otp.be16(3702, 17);	/* width */
	otp.be16(3704, 13);	/* height */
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

/*
 * The actuator record the host hands the AF adjustment, in the 70-byte
 * layout, addressed by documented offsets from its start. Every byte holds
 * a pattern until the test writes it.
 */
class ActuatorRecord
{
public:
	static constexpr size_t kBytes = 7192;

	explicit ActuatorRecord(uint8_t pattern = 0x5c) : table_(new actuator_driver_table_t)
	{
		static_assert(sizeof(actuator_driver_table_t) == kBytes);
		memset(table_.get(), pattern, kBytes);
	}

	actuator_driver_table_t *table() { return table_.get(); }
	uint8_t *bytes() { return reinterpret_cast<uint8_t *>(table_.get()); }
	std::vector<uint8_t> snapshot() { return std::vector<uint8_t>(bytes(), bytes() + kBytes); }

	uint16_t u16(size_t offset) { return read<uint16_t>(offset); }
	int16_t i16(size_t offset) { return read<int16_t>(offset); }
	void put_u16(size_t offset, uint16_t value) { memcpy(bytes() + offset, &value, 2); }
	void put_u32(size_t offset, uint32_t value) { memcpy(bytes() + offset, &value, 4); }

	/* The DW9763 driver's tuning: start 222, one region 567..0, 1 code per step, q 128. */
	void dw9763_tuning()
	{
		put_u16(6168, 222);	/* initial_code */
		put_u16(6170, 1);	/* region_size */
		put_u16(6172, 567);	/* region 0 step_bound[0] */
		put_u16(6174, 0);	/* region 0 step_bound[1] */
		put_u16(6176, 1);	/* region 0 code_per_step */
		put_u16(6178, 0);
		put_u32(6180, 128);	/* region 0 qvalue */
	}

	/* One region of total_steps steps with the given qvalue. */
	void single_region(uint16_t total_steps, uint32_t qvalue)
	{
		dw9763_tuning();
		put_u16(6172, total_steps);
		put_u32(6180, qvalue);
	}

private:
	template <typename T>
	T read(size_t offset)
	{
		T value;
		memcpy(&value, bytes() + offset, sizeof(value));
		return value;
	}

	std::unique_ptr<actuator_driver_table_t> table_;
};

/* Offsets at which after differs from before outside the allowed [first, last] ranges. */
inline std::string actuator_changes_outside(const std::vector<uint8_t> &before,
					    const std::vector<uint8_t> &after,
					    const std::vector<std::pair<size_t, size_t>> &allowed)
{
	std::ostringstream report;
	for (size_t i = 0; i < before.size() && i < after.size(); i++) {
		bool may_change = false;
		for (const auto &[first, last] : allowed)
			may_change = may_change || (i >= first && i <= last);
		if (!may_change && before[i] != after[i])
			report << "byte " << i << " changed; ";
	}
	return report.str();
}

inline const char *const kRearAuxModules[] = { "quarv_imx376_ofilm_back_ii",
					       "quarv_imx376_sunny_back_iii" };

class RearAuxTest : public ::testing::TestWithParam<const char *>
{
protected:
	void SetUp() override { reset_platform(); }

	/* Loads after the properties are set, so the level resolves from them. */
	EepromLibrary &load(const std::string &global = "", const std::string &sensor = "")
	{
		lib_.reset();
		log_clear();
		set_debug_properties(global, sensor);
		lib_ = std::make_unique<EepromLibrary>(GetParam());
		if (!lib_->loaded())
			ADD_FAILURE() << lib_->error();
		return *lib_;
	}
	std::string fn(const std::string &suffix) const { return std::string(GetParam()) + suffix; }

	std::unique_ptr<EepromLibrary> lib_;
};

inline std::string module_param_name(const ::testing::TestParamInfo<const char *> &info)
{
	return info.param;
}

} // namespace camtest
