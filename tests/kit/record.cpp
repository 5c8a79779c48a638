// SPDX-License-Identifier: Apache-2.0
#include "tests/kit/record.h"

#include <sstream>

namespace camtest {

namespace {

/* The host's own fields, at the offsets frame/eeprom_ctrl.h asserts. */
constexpr size_t kRawData = 40;
// Both offsets are documented ones and differ from this build's when pointers are 8 bytes wide:
// record_offset() turns 44 into 48 and 196 into 200, while 40 stays 40.
constexpr size_t kRawSize = 44;
constexpr size_t kActuatorTuning = 196;

} // namespace

Record::Record(uint8_t pattern) : ctrl_(new eeprom_ctrl_t)
{
	// The fill has to come first. The two calls after it replace the pattern in the pointer fields
	// and the size, so a library finds null and 0 there and not an address made of 0xa5 bytes.
	memset(ctrl_.get(), pattern, sizeof(eeprom_ctrl_t));
	set_otp(nullptr, 0);
	set_actuator(nullptr);
}

std::vector<uint8_t> Record::snapshot() const
{
	return std::vector<uint8_t>(bytes(), bytes() + sizeof(eeprom_ctrl_t));
}

// The record keeps only the address of the vector's storage, so otp must outlive the record's use
// and must not be resized meanwhile.
void Record::set_otp(const std::vector<uint8_t> &otp)
{
	set_otp(otp.data(), static_cast<uint32_t>(otp.size()));
}

void Record::set_otp(const uint8_t *data, uint32_t size)
{
	// Copies the pointer itself, 4 or 8 bytes, and not the data it points to.
	memcpy(bytes() + record_offset(kRawData), &data, sizeof(data));
	write(kRawSize, size);
}

void Record::set_actuator(actuator_driver_table_t *table)
{
	memcpy(bytes() + record_offset(kActuatorTuning), &table, sizeof(table));
}

std::string changes_outside(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after,
			    const std::vector<Range> &allowed)
{
	std::vector<bool> may_change(before.size(), false);
	auto allow = [&](size_t at, size_t length) {
		for (size_t i = 0; i < length && at + i < may_change.size(); i++)
			may_change[at + i] = true;
	};
	// Only the start of a range is mapped, so a range must not run across a pointer that widens.
	for (const Range &range : allowed)
		allow(record_offset(range.offset), range.length);
	allow(record_offset(kRawData), sizeof(void *));
	allow(record_offset(kRawSize), sizeof(uint32_t));
	allow(record_offset(kActuatorTuning), sizeof(void *));

	std::ostringstream report;
	for (size_t i = 0; i < before.size() && i < after.size(); i++) {
		if (may_change[i] || before[i] == after[i])
			continue;
		size_t end = i;
		// Joins neighbouring changed bytes into one entry: changes at 10, 11, 12 and 20 are
		// reported as 10..12 and 20..20. An allowed byte ends a run.
		while (end + 1 < before.size() && !may_change[end + 1] &&
		       before[end + 1] != after[end + 1])
			end++;
		report << "bytes " << i << ".." << end << " (record offsets) changed; ";
		i = end;
	}
	return report.str();
}

std::string changes_inside(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after,
			   const std::vector<Range> &kept)
{
	for (const Range &range : kept)
		for (size_t i = 0; i < range.length; i++) {
			// Each byte is mapped on its own, so a kept range may cross a widened pointer. A range
			// past the end of a snapshot makes at() throw.
			const size_t at = record_offset(range.offset + i);
			if (before.at(at) != after.at(at))
				return "documented byte " + std::to_string(range.offset + i) +
				       " changed";
		}
	return "";
}

namespace ranges {

std::vector<Range> lsc_tables()
{
	std::vector<Range> result;
	for (size_t k = 0; k < 4; k++) {
		result.push_back({ 412 + 3540 * k, 2 });
		result.push_back({ 416 + 3540 * k, 3536 });
	}
	return result;
}

std::vector<Range> pdaf()
{
	// The gaps are left out on purpose: left_gain ends at 74359 and right_gain starts at 74868, so
	// a write to left_gain[221] is reported by changes_outside().
	return {
		{ 73904, 2 },	    /* version_num */
		{ 73914, 4 },	    /* map_width, map_height */
		{ 73918, 221 * 2 }, /* left_gain[0..220] */
		{ 74868, 221 * 2 }, /* right_gain[0..220] */
		{ 75818, 48 * 2 },  /* pd_conversion_coeff[0..47] */
		{ 76220, 6 },	    /* pdaf_extra */
	};
}

} // namespace ranges

} // namespace camtest
