// SPDX-License-Identifier: Apache-2.0
/*
 * What an input's controls turn into: the buffer size, the actuator
 * tuning, the buffer's bytes and the records' fill pattern
 * (fuzz/fuzz_input.h says where the controls sit in an input).
 */
#include <algorithm>
#include <cstring>

#include "fuzz/harness_state.h"

namespace camfuzz {

namespace {

uint16_t resolve_region_size(const controls &c)
{
	const uint16_t p = c.region_size_param;
	switch (c.region_size_mode % REGION_SIZE_MODES) {
	case REGIONS_ZERO:
		return 0;
	case REGIONS_VALID:
		return static_cast<uint16_t>(1 + p % kTuningRegions);
	case REGIONS_ABOVE_ROOM:
		return static_cast<uint16_t>(kTuningRegions + 1 + p % 59);
	default:
		return p;
	}
}

uint32_t resolve_qvalue(const controls &c)
{
	const uint32_t p = c.qvalue_param;
	const uint32_t valid_low = 1 + (p & 0xffff) % 4096;
	switch (c.qvalue_mode % QVALUE_MODES) {
	case QVALUE_ZERO:
		return 0;
	case QVALUE_VALID:
		return valid_low;
	case QVALUE_MAX:
		return 4096;
	case QVALUE_ABOVE_MAX:
		return 4097 + p % (65536 - 4097);
	case QVALUE_RAW:
		return p;
	case QVALUE_HIGH_BITS:
		return ((p | 0x10000) & 0xffff0000) | valid_low;
	case QVALUE_LOW_ZERO:
		return (p | 0x10000) & 0xffff0000;
	default:
		return 128;
	}
}

template <typename T> void put(uint8_t *bytes, size_t offset, T value)
{
	memcpy(bytes + offset, &value, sizeof(value));
}

} // namespace

void read_controls(FuzzedDataProvider &fdp, controls &c)
{
	/* From the end of the input. */
	const auto read = [&fdp]<typename T>(T &v) { v = fdp.ConsumeIntegral<T>(); };
	visit(read, c);
}

uint32_t resolve_raw_size(const controls &c, const family &fam, size_t content)
{
	const uint32_t p = c.size_param;
	const std::span<const uint32_t> extents = fam.extents;
	switch (c.size_mode % SIZE_MODES) {
	case SIZE_CONTENT:
		return static_cast<uint32_t>(std::min<size_t>(content, kMaxRawSize));
	case SIZE_ZERO:
		return 0;
	case SIZE_TINY:
		return 1 + p % 16;
	case SIZE_BELOW_EXTENT: {
		const uint32_t extent = extents[(p & 0xff) % extents.size()];
		const uint32_t short_by = 1 + (p >> 8) % 3;
		return extent > short_by ? extent - short_by : 1;
	}
	case SIZE_AT_EXTENT:
		return extents[(p & 0xff) % extents.size()];
	case SIZE_FULL_READ:
		return fam.read_size;
	case SIZE_BEYOND_READ:
		return fam.read_size + 1 + p % (kMaxRawSize - fam.read_size);
	default:
		return p % (kMaxRawSize + 1);
	}
}

/* The tuning fields the AF adjustments read and write, at the 70-byte layout's offsets. */
void set_tuning(uint8_t *record, const controls &c)
{
	put(record, kActuatorInitialCode, c.initial_code);
	put(record, kActuatorRegionSize, resolve_region_size(c));
	for (unsigned r = 0; r < kTuningRegions; r++) {
		const size_t region = kActuatorRegionParamsOffset + kActuatorRegionBytes * r;
		put(record, region, c.step_bound[r][0]);
		put(record, region + 2, c.step_bound[r][1]);
	}
	put(record, kActuatorCodePerStep, c.code_per_step);
	put(record, kActuatorQvalue, resolve_qvalue(c));
}

void fill_otp(uint8_t *otp, uint32_t size, const std::vector<uint8_t> &content)
{
	const size_t copied = std::min<size_t>(size, content.size());
	std::fill(std::copy_n(content.begin(), copied, otp), otp + size, kBlankByte);
}

/* Bytes that differ from their neighbours, so that a write of any one value shows. */
std::vector<uint8_t> make_pattern(size_t bytes)
{
	std::vector<uint8_t> pattern(bytes);
	uint32_t x = 0x9e3779b9;
	for (uint8_t &b : pattern) {
		x ^= x << 13;
		x ^= x >> 17;
		x ^= x << 5;
		b = static_cast<uint8_t>(x >> 24);
	}
	return pattern;
}

} // namespace camfuzz
