// SPDX-License-Identifier: Apache-2.0
/*
 * Cost of the entry points on a valid image, per module family and log
 * level. Run by hand (build/host/bin/format_benchmark, or under
 * valgrind --tool=callgrind for instruction counts); never a test.
 */
#include <benchmark/benchmark.h>

#include "platform/vendor_data_dir.h"
#include "tests/support/actuator_record.h"
#include "tests/support/log.h"
#include "tests/support/otp_image.h"
#include "tests/support/plugin.h"
#include "tests/support/record.h"

using namespace camtest;

namespace {

// Offsets into the image, in the order seal() takes them. In the tables below the range starts
// right after the flag and the checksum byte follows last: { 66, 67, 81, 82 }.
struct Block {
	size_t flag, first, last, checksum;
};

OtpImage valid_image(size_t size, const std::vector<Block> &blocks)
{
	// Fill first, seal second: the fill writes every byte and would overwrite flags and checksums
	// set before it. The pattern wraps at 256, so byte 36 is 255 and byte 37 is 6.
	OtpImage otp(size);
	for (size_t i = 0; i < size; i++)
		otp[i] = static_cast<uint8_t>(i * 7 + 3);
	for (const Block &b : blocks)
		otp.seal(b.flag, b.first, b.last, b.checksum);
	return otp;
}

OtpImage image_for(const std::string &module)
{
	// "front" has to be tested before "imx376", because quarv_imx376_ofilm_front_ii contains both.
	// A name with neither gets the last layout.
	if (module.find("front") != std::string::npos)
		return valid_image(6390, { { 0, 1, 35, 36 }, { 66, 67, 81, 82 }, { 110, 111, 1882, 1883 },
					   { 1886, 1887, 2446, 2447 } });
	if (module.find("imx376") != std::string::npos)
		return valid_image(7158, { { 66, 67, 81, 82 }, { 86, 87, 101, 102 }, { 130, 131, 1902, 1903 },
					   { 3698, 3699, 4691, 4692 }, { 4962, 4963, 5522, 5523 } });
	return valid_image(7158, { { 66, 67, 81, 82 }, { 86, 87, 101, 102 }, { 130, 131, 1902, 1903 },
				   { 3682, 3683, 3694, 3695 }, { 3698, 3699, 4691, 4692 },
				   { 4962, 4963, 7011, 7012 } });
}

void run_entries(benchmark::State &state, const char *module, const char *level)
{
	reset_platform();
	set_debug_properties(level, "");
	vendor_data_dir_set("/tmp");	/* side files land in /tmp */
	EepromLibrary lib(module);
	// SkipWithError only marks the run as failed; the return is what keeps the code below from
	// using a library that did not load.
	if (!lib.loaded()) {
		state.SkipWithError(lib.error().c_str());
		return;
	}
	const eeprom_lib_desc_t *desc = lib.open_lib();
	const OtpImage otp = image_for(module);
	Record rec;
	rec.set_otp(otp.bytes());
	ActuatorRecord actuator;
	actuator.dw9763_tuning();
	rec.ctrl()->actuator_tuning = actuator.table();
	// Only this loop is timed. Loading, image building and record setup stay above it, and every
	// pass reuses the same record.
	for (auto _ : state) {
		desc->format_calibration_data(rec.ctrl());
		desc->get_calibration_items(rec.ctrl());
		// The autofocus entry is optional; where it is null, the figure covers the other two calls
		// only.
		if (desc->autofocus_calibration)
			desc->autofocus_calibration(rec.ctrl());
		// Drops the lines of this pass so that the log does not grow with the iteration count. Its
		// cost is part of the measured time.
		log_clear();
	}
	vendor_data_dir_set(nullptr);
}

} // namespace

BENCHMARK_CAPTURE(run_entries, rear_main_level0, "quarv_imx486_ofilm_ii", "0");
BENCHMARK_CAPTURE(run_entries, rear_main_level4, "quarv_imx486_ofilm_ii", "4");
BENCHMARK_CAPTURE(run_entries, rear_aux_level0, "quarv_imx376_ofilm_back_ii", "0");
BENCHMARK_CAPTURE(run_entries, rear_aux_level4, "quarv_imx376_ofilm_back_ii", "4");
BENCHMARK_CAPTURE(run_entries, front, "quarv_imx376_ofilm_front_ii", "0");

BENCHMARK_MAIN();
