/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A front module EEPROM image with every block valid, written at the
 * offsets of front/layout.h (as literals, an independent copy), the exact lines its blocks produce, and a
 * test base that loads a fresh copy of the library under test.
 */
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module_registry.h"

#include "tests/kit/log.h"
#include "tests/kit/plugin_test.h"
#include "tests/kit/otp_image.h"
#include "tests/kit/plugin.h"
#include "tests/kit/record.h"
#include "tests/kit/scratch_dir.h"

namespace camtest {

/* What the front descriptor has the host read. */
inline constexpr size_t kFrontImageBytes = 6390;

/* Grid point i: R 1000 + i, Gr 2000 + i, Gb 3000 + i, B 4000 + i. */
inline uint16_t front_lsc_value(unsigned channel, unsigned i)
{
	return static_cast<uint16_t>(1000 * (channel + 1) + i);
}

inline uint8_t crosstalk_byte(unsigned i)
{
	return static_cast<uint8_t>(7 * i + 3);
}

inline OtpImage front_image()
{
	OtpImage otp(kFrontImageBytes);
	/* Bytes no block covers: a wrong offset in the code reads these. */
	otp.fill(37, 65, 0xee);
	otp.fill(83, 109, 0xee);
	otp.fill(1884, 1885, 0xee);
	otp.fill(2448, kFrontImageBytes - 1, 0xee);

	otp[1] = 0x2a; /* module id */
	otp[2] = 20;   /* 2020 */
	otp[3] = 11;
	otp[4] = 3;
	otp.fill(5, 35, 0x11);
	otp.seal(0, 1, 35, 36);

	otp.fill(67, 69, 0x33);
	otp.be16(70, 0x0200); /* R/Gr 0.5 */
	otp.be16(72, 0x0400); /* B/Gr 1.0 */
	otp.be16(74, 0x0800); /* Gb/Gr 2.0 */
	otp.fill(76, 81, 0x44);
	otp.seal(66, 67, 81, 82);

	otp.fill(111, 114, 0x55);
	for (unsigned i = 0; i < 221; i++)
		for (unsigned channel = 0; channel < 4; channel++)
			otp.be16(115 + 8 * i + 2 * channel, front_lsc_value(channel, i));
	otp.seal(110, 111, 1882, 1883);

	for (unsigned i = 0; i < 560; i++)
		otp[1887 + i] = crosstalk_byte(i);
	otp.seal(1886, 1887, 2446, 2447);
	return otp;
}

/* Bytes 1887..2446: what the crosstalk file must hold. */
inline std::vector<uint8_t> crosstalk_of(const OtpImage &otp)
{
	return std::vector<uint8_t>(otp.bytes().begin() + 1887, otp.bytes().begin() + 2447);
}

/* The modules of this family in the registry, cmake/modules.cmake. */
inline const char *const kFrontModules[] = { CAMCAL_FRONT_MODULES };

inline constexpr char kCrosstalkFile[] = "front_crosstalk_data.bin";

/* One grid row as print_matrix writes it: the 11th and 12th values joined by "," alone. */
inline std::string matrix_row(const std::vector<float> &values)
{
	std::string row;
	char number[32];
	for (size_t i = 0; i < values.size(); i++) {
		snprintf(number, sizeof(number), "%.6ff", double(values[i]));
		row += number;
		if (i == 10)
			row += ",";
		else if (i + 1 < values.size())
			row += ", ";
	}
	return row + "\n";
}

class FrontTest : public EepromLibraryTest
{
protected:
	std::string m() const { return GetParam(); }
	/* "6 <module><suffix>:#," — the start of a plain line of that function. */
	std::string plain(const std::string &suffix) const { return "6 " + m() + suffix + ":#,"; }
	std::string error(const std::string &suffix) const
	{
		return "6 <SENSOR><ERROR> " + m() + suffix + ": #: ";
	}

	/*
	 * The checksum routine's lines for the block first..last with its
	 * checksum byte at pos; pos_hex is pos as the good line prints it.
	 */
	std::vector<std::string> checksum_lines(const OtpImage &otp, size_t first, size_t last,
						size_t pos, const std::string &pos_hex) const
	{
		unsigned long sum = 0;
		for (size_t k = first; k <= last; k++)
			sum += otp.data()[k];
		const unsigned long expected = sum % 255 + 1;
		const unsigned stored = otp.data()[pos];
		const std::string c = plain("_eeprom_checksum");
		std::vector<std::string> lines = {
			c + "Enter!\n",
			c + "sum=" + std::to_string(sum) + "\n",
			c + "ret=" + std::to_string(expected) + "\n",
			c + "buf[" + std::to_string(pos) + "]= " + std::to_string(stored) + "\n",
		};
		if (expected == stored)
			lines.push_back(c + "Checksum good, pos:" + pos_hex +
					", sum:" + std::to_string(sum) +
					" buf: " + std::to_string(expected) + "\n");
		lines.push_back(c + "Exit!\n");
		return lines;
	}

	/* The 56 dump lines of the four channels of a decoded grid, headings included. */
	std::vector<std::string> lsc_dump_lines(uint16_t (*value)(unsigned, unsigned)) const
	{
		std::vector<std::string> lines;
		const char *const headings[] = { "R", "GR", "GB", "B" };
		for (unsigned channel = 0; channel < 4; channel++) {
			lines.push_back(plain("_eeprom_format_lensshading") + "OTP: LSC MESH " +
					headings[channel] + " MATRIX\n");
			for (unsigned row = 0; row < 13; row++) {
				std::vector<float> values;
				for (unsigned col = 0; col < 17; col++)
					values.push_back(float(value(channel, 17 * row + col)));
				lines.push_back("6 print_matrix:#," + matrix_row(values));
			}
		}
		return lines;
	}

	void call_lensshading(eeprom_ctrl_t *ctrl) const
	{
		using fn = void (*)(eeprom_ctrl_t *);
		void *address = lib_->module_symbol("_eeprom_format_lensshading");
		ASSERT_NE(address, nullptr);
		reinterpret_cast<fn>(address)(ctrl);
	}
};

inline void append(std::vector<std::string> &to, const std::vector<std::string> &lines)
{
	to.insert(to.end(), lines.begin(), lines.end());
}

/* Documented ranges a format call may write: wb_calib and the four lens-shading tables. */
inline std::vector<Range> front_format_outputs()
{
	std::vector<Range> out = { ranges::kWbCalib };
	for (const Range &r : ranges::lsc_tables())
		out.push_back(r);
	return out;
}

/* calib_items without is_dual, which the front library never writes. */
inline constexpr Range kFrontItems = { 208, 24 };

} // namespace camtest
