/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Control records for tests, addressed by the byte offsets of the 32-bit
 * ARM layout that frame/eeprom_ctrl.h asserts ("documented" offsets
 * below). In a 64-bit native build the two pointers widen, which moves
 * raw_size and everything after it; record_offset() maps a documented
 * offset to this build's record offset, and is the identity on ARM.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/eeprom_ctrl.h"

namespace camtest {

constexpr size_t record_offset(size_t documented)
{
	if (sizeof(void *) == 4 || documented < 44)
		return documented;
	/* raw_data (40) widens by 4; actuator_tuning (196-199) by 4 more. */
	return documented < 200 ? documented + 4 : documented + 8;
}

/* Documented extent the libraries may touch: bytes 0 to 76225. */
inline constexpr size_t kRecordExtent = 76226;

struct Range {
	size_t offset; /* documented offset */
	size_t length;
};

class Record
{
public:
	/* Every byte holds pattern until the test or a library writes it. */
	explicit Record(uint8_t pattern = 0xa5);

	eeprom_ctrl_t *ctrl() { return ctrl_.get(); }
	uint8_t *bytes() { return reinterpret_cast<uint8_t *>(ctrl_.get()); }
	const uint8_t *bytes() const { return reinterpret_cast<const uint8_t *>(ctrl_.get()); }
	std::vector<uint8_t> snapshot() const;

	/* raw_data at 40 and raw_size at 44. */
	void set_otp(const std::vector<uint8_t> &otp);
	void set_otp(const uint8_t *data, uint32_t size);
	/* actuator_tuning at 196. */
	void set_actuator(actuator_driver_table_t *table);

	uint8_t u8(size_t documented) const { return bytes()[record_offset(documented)]; }
	uint16_t u16(size_t documented) const { return read<uint16_t>(documented); }
	int16_t i16(size_t documented) const { return read<int16_t>(documented); }
	int32_t i32(size_t documented) const { return read<int32_t>(documented); }
	float f32(size_t documented) const { return read<float>(documented); }
	void put_u16(size_t documented, uint16_t value) { write(documented, value); }
	void put_i32(size_t documented, int32_t value) { write(documented, value); }

private:
	template <typename T> T read(size_t documented) const
	{
		T value;
		memcpy(&value, bytes() + record_offset(documented), sizeof(value));
		return value;
	}
	template <typename T> void write(size_t documented, T value)
	{
		memcpy(bytes() + record_offset(documented), &value, sizeof(value));
	}

	std::unique_ptr<eeprom_ctrl_t> ctrl_;
};

/*
 * The calibration items, seven 32-bit flags from documented offset 208 in
 * record order: is_insensor, is_afc, is_wbc, is_lsc, is_dpc, is_ois, is_dual.
 */
using CalibrationItems = std::array<int32_t, 7>;
inline CalibrationItems calibration_items(const Record &rec)
{
	CalibrationItems items;
	for (size_t i = 0; i < items.size(); i++)
		items[i] = rec.i32(208 + 4 * i);
	return items;
}

/*
 * Byte ranges (documented offsets) in which after differs from before,
 * outside the allowed ranges and outside the raw_data, raw_size and
 * actuator_tuning fields the test itself set. Empty when nothing else
 * changed.
 */
std::string changes_outside(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after,
			    const std::vector<Range> &allowed);

/* The first documented offset inside kept at which after differs from before; empty if none. */
std::string changes_inside(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after,
			   const std::vector<Range> &kept);

/* Ranges of the record's calibration outputs, at the offsets of frame/eeprom_ctrl.h. */
namespace ranges {
inline constexpr Range kCalibItems = { 208, 28 };
inline constexpr Range kWbCalib = { 264, 132 };
inline constexpr Range kAfCalib = { 396, 6 };
/* Table k: mesh_size at 412 + 3540k, gains from 416 + 3540k; two bytes between stay. */
std::vector<Range> lsc_tables();
inline constexpr Range kDualAec = { 72196, 10 };
/* version_num, map_width, map_height, gain entries 0..220, coefficients 0..47, extra words. */
std::vector<Range> pdaf();
} // namespace ranges

} // namespace camtest
