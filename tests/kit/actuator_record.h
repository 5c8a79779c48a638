/* SPDX-License-Identifier: Apache-2.0 */
/*
 * An actuator driver record in the 70-byte layout, as the host hands it to
 * the AF adjustments, addressed by the byte offsets that
 * actuator/actuator_driver_table.h asserts.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "actuator/actuator_driver_table.h"

namespace camtest {

class ActuatorRecord
{
public:
	explicit ActuatorRecord(uint8_t pattern = 0x5c) : table_(new actuator_driver_table_t)
	{
		memset(table_.get(), pattern, sizeof(*table_));
	}

	actuator_driver_table_t *table() { return table_.get(); }
	uint8_t *bytes() { return reinterpret_cast<uint8_t *>(table_.get()); }
	std::vector<uint8_t> snapshot() { return std::vector<uint8_t>(bytes(), bytes() + 7192); }

	uint16_t u16(size_t offset)
	{
		uint16_t v;
		memcpy(&v, bytes() + offset, 2);
		return v;
	}
	int16_t i16(size_t offset)
	{
		int16_t v;
		memcpy(&v, bytes() + offset, 2);
		return v;
	}
	void put_u16(size_t offset, uint16_t v) { memcpy(bytes() + offset, &v, 2); }
	void put_u32(size_t offset, uint32_t v) { memcpy(bytes() + offset, &v, 4); }

	/*
	 * The DW9763 tuning the host hands over: initial_code 222 (6168),
	 * region_size 1 (6170), region 0 bounds 567/0 (6172/6174),
	 * code_per_step 1 (6176), qvalue 128 (6180).
	 */
	void dw9763_tuning()
	{
		put_u16(6168, 222); /* initial_code */
		put_u16(6170, 1);   /* region_size */
		put_u16(6172, 567); /* region 0 step_bound[0] */
		put_u16(6174, 0);   /* region 0 step_bound[1] */
		put_u16(6176, 1);   /* region 0 code_per_step */
		put_u16(6178, 0);
		put_u32(6180, 128); /* region 0 qvalue */
	}

	/* The DW9763 tuning with one region of total_steps steps and the given qvalue. */
	void single_region(uint16_t total_steps, uint32_t qvalue, int16_t initial_code = 222)
	{
		dw9763_tuning();
		put_u16(6168, static_cast<uint16_t>(initial_code));
		put_u16(6172, total_steps);
		put_u32(6180, qvalue);
	}

	/* Every byte but initial_code (6168) and region 0's code_per_step (6176). */
	static std::vector<size_t> changed_outside_adjusted(const std::vector<uint8_t> &before,
							    const std::vector<uint8_t> &after)
	{
		std::vector<size_t> changed;
		for (size_t i = 0; i < before.size(); i++) {
			const bool adjustable = i == 6168 || i == 6169 || i == 6176 || i == 6177;
			if (!adjustable && before[i] != after[i])
				changed.push_back(i);
		}
		return changed;
	}

private:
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

} // namespace camtest
