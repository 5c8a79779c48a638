// SPDX-License-Identifier: Apache-2.0
/*
 * Rear-library diagnostics: the log level resolved from the debug
 * properties, the block checksum with DBG trace lines and the grid dump
 * with LOW lines.
 */
#include <cstdlib>

#include "frame/diagnostics.h"
#include "frame/eeprom_ctrl.h"

namespace {

struct level_entry {
	int32_t property_value;
	int32_t level;
};

constexpr level_entry kLevelTable[] = {
	{ .property_value = 0, .level = 0 }, { .property_value = 1, .level = 1 },
	{ .property_value = 2, .level = 2 }, { .property_value = 3, .level = 3 },
	{ .property_value = 4, .level = 4 }, { .property_value = 5, .level = 5 },
	{ .property_value = 6, .level = 6 },
};

/* A global value outside the table silences everything but ERROR lines. */
constexpr int32_t kLevelOutsideTable = 1;

int32_t read_property_number(const char *key, char (&value)[kPropertyValueBytes])
{
	property_get(key, value, "0");
	return atoi(value);
}

} // namespace

constinit int32_t g_log_level = kLevelUnresolved;

int sdk_getLoglevel(void)
{
	if (g_log_level != kLevelUnresolved)
		return g_log_level;

	char value[kPropertyValueBytes] = {};
	const int32_t global = read_property_number("persist.vendor.camera.global.debug", value);
	const int32_t sensor = read_property_number("persist.vendor.camera.sensor.debug", value);

	int32_t level = kLevelOutsideTable;
	for (const level_entry &entry : kLevelTable) {
		if (entry.property_value == global) {
			level = sensor > entry.level ? sensor : entry.level;
			break;
		}
	}

	g_log_level = level;
	return level;
}

int EEPROM_FN(_checksum)(const uint8_t *data, uint32_t first, uint32_t last, uint32_t checksum_pos)
{
	SENSOR_DBG("Enter\n");

	const uint32_t sum = otp_block_sum(data, first, last);
	const uint32_t stored = data[checksum_pos];
	const bool intact = otp_checksum_of_sum(sum) == stored;
	if (intact)
		SENSOR_DBG("Checksum good, pos:%d, sum:%d buf: %d\n", checksum_pos, sum, stored);

	SENSOR_DBG("Exit\n");
	return intact ? 1 : 0;
}

/* Each row a LOW line: below LOW there is nothing to do. */
DEFINE_PRINT_MATRIX(SENSOR_LOW_TESTED, log_level_reaches(kLevelLow))
