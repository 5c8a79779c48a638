// SPDX-License-Identifier: Apache-2.0
/*
 * The call loop: each input's controls and buffer, then its calls, each
 * followed by the checks of fuzz/checks.cpp.
 */
#include "fuzz/harness.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include "fuzz/harness_state.h"
#include "host/export_dir.h"
#include "host/library.h"
#include "platform/log_capture.h"
#include "platform/property_store.h"
#include "platform/vendor_data_dir.h"

namespace camfuzz {

// Drives one plug-in family with fuzz inputs. initialize() builds the state behind g once: the
// library copies, the records, the fill pattern and the guarded areas. Each input then picks a
// copy, prepares the buffer and both records, and makes one to eight calls through run_call, which
// takes snapshots before each call and hands over to check_call after it. The records are not
// reset between the calls of one input, so a later call sees what earlier ones wrote.
harness *g;
// Kept per thread, so that allocations on other threads during a call are not counted as the
// plug-in's.
thread_local bool t_counting;
thread_local unsigned t_mallocs;
thread_local unsigned t_frees;

namespace {

// The hook sees the whole process's allocations and runs inside the allocator, so it must not
// allocate itself.
void count_malloc(const volatile void *, size_t)
{
	if (t_counting)
		t_mallocs++;
}

void count_free(const volatile void *)
{
	if (t_counting)
		t_frees++;
}

const char *entry_name(entry_kind entry)
{
	static constexpr const char *kNames[] = { "format_calibration_data",
						  "get_calibration_items",
						  "autofocus_calibration" };
	return entry == ENTRY_THIRD && !g->fam->rear ? "format_lensshading" : kNames[entry];
}

} // namespace

void fail(const char *fmt, ...)
{
	fprintf(stderr, "\n==camcal-fuzz== %s: ", g->fam->module);
	va_list args;
	va_start(args, fmt);
	vfprintf(stderr, fmt, args);
	va_end(args);
	fputc('\n', stderr);
	// Without a current input, during setup for example, there is no copy or call to describe.
	if (g->input) {
		const controls &c = *g->input;
		fprintf(stderr,
			"==camcal-fuzz== in call %u of %u: %s(%s), log class %s, raw_size %u%s, "
			"actuator %s%s\n",
			g->call.index + 1, calls_in(c), entry_name(g->call.entry),
			g->call.null_record ? "NULL" : "ctrl", g->copy->klass->name, g->raw_size,
			c.options & OPT_NULL_RAW_DATA ? " (raw_data NULL at first)" : "",
			c.options & OPT_NULL_ACTUATOR ? "NULL" : "record",
			c.options & OPT_GUARD_PAGES ? ", guard pages" : "");
	}
	abort();
}

void setup_failed(const char *fmt, ...)
{
	fputs("camcal fuzz: ", stderr);
	va_list args;
	va_start(args, fmt);
	vfprintf(stderr, fmt, args);
	va_end(args);
	fputc('\n', stderr);
	exit(1);
}

namespace {

void set_debug_properties(const log_class &klass)
{
	// Cleared first, so that a property set for another log class does not linger where this one
	// has none.
	property_store_clear();
	if (klass.global_debug)
		property_store_set(kGlobalDebug, klass.global_debug);
	if (klass.sensor_debug)
		property_store_set(kSensorDebug, klass.sensor_debug);
}

void run_call(plugin_copy &copy, unsigned index, uint8_t call, actuator_driver_table_t *actuator,
	      const uint8_t *otp, const std::vector<uint8_t> &content)
{
	const family &fam = *g->fam;
	const entry_kind entry = call_entry(call);
	const bool null_record = call & CALL_NULL_RECORD;
	eeprom_ctrl_t *ctrl = null_record ? nullptr : g->ctrl;
	uint8_t *actuator_bytes = reinterpret_cast<uint8_t *>(actuator);

	// Both snapshots are taken even if the plug-in gets a NULL record or tuning pointer, since the
	// memory behind them exists all the same.
	memcpy(g->ctrl_before, g->ctrl, kCtrlBytes);
	memcpy(g->actuator_before, actuator_bytes, kActuatorRecordBytes);
	/* Until the copy has resolved its level: the store's key lookups would feed the fuzzer. */
	if (fam.rear && copy.property_reads == 0)
		set_debug_properties(*copy.klass);
	log_capture_clear();
	// The read and open counts are baselines, so they must be taken after the properties are set
	// and before the plug-in runs.
	g->call = { index,
		    entry,
		    null_record,
		    copy.module_info ? *copy.module_info : module_identity_t{},
		    property_store_reads(),
		    vendor_data_open_count() };

	// Stays -1 unless the rear's AF adjustment returns a result.
	int result = -1;
	t_mallocs = 0;
	t_frees = 0;
	// Raised last and dropped right after the call, so that the harness's own allocations stay out
	// of the counts.
	t_counting = true;
	switch (entry) {
	case ENTRY_FORMAT:
		copy.desc->format_calibration_data(ctrl);
		break;
	case ENTRY_ITEMS:
		copy.desc->get_calibration_items(ctrl);
		break;
	// Reached for ENTRY_THIRD: call byte 0x45, for example, masks to 5, and 5 % 3 is 2.
	default:
		if (fam.rear)
			result = copy.desc->autofocus_calibration(ctrl);
		else
			copy.lensshading(ctrl);
		break;
	}
	t_counting = false;
	check_call(copy, result, actuator_bytes, otp, content);
}

} // namespace

int initialize(const family &fam, int *, char ***)
{
	g = new harness{};
	g->fam = &fam;

	const char *lib_dir = getenv("CAMCAL_FUZZ_LIB_DIR");
	// An unset or empty variable falls back to the directory compiled in.
	const fs::path library = sensor_host::eeprom_library_file(
		lib_dir && *lib_dir ? lib_dir : CAMCAL_LIB_DIR, fam.module);
	if (!fs::exists(library))
		setup_failed("%s is not built", library.c_str());

	/*
	 * The library copies go where programs may be mapped; the side files, written on most
	 * runs, into memory where there is a place for them.
	 */
	const char *tmp = getenv("TMPDIR");
	const char *base = tmp && *tmp ? tmp : "/tmp";
	g->scratch = make_scratch(base);
	atexit(remove_scratch);
	g->vendor_dir = make_scratch(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : base);
	sensor_host::redirect_exports(g->vendor_dir);
	/* The first vendor open looks up the C library's fopen: not in a counted call. */
	if (FILE *warm = fopen((std::string(kVendorCameraDir) + "warm-up").c_str(), "rb"))
		fclose(warm);
	vendor_data_clear_opens();
	if (const char *echo = getenv("CAMCAL_FUZZ_ECHO_LOG"))
		log_capture_set_echo(*echo == '1');

	// One copy per log class, kept for the whole run; log_class modulo their number picks one for
	// each input.
	for (const log_class &klass : log_classes(fam))
		g->copies.push_back(load_copy(klass, library));

	g->ctrl = static_cast<eeprom_ctrl_t *>(malloc(kCtrlBytes));
	g->ctrl_before = static_cast<uint8_t *>(malloc(kCtrlBytes));
	g->actuator = static_cast<actuator_driver_table_t *>(malloc(kActuatorRecordBytes));
	// The 256 spare bytes let a record start at any pattern offset from 0 to 255.
	g->pattern = make_pattern(kCtrlBytes + 256);
	g->otp_area.map(kMaxRawSize, kOtpGuardBytes);
	g->actuator_area.map(2 * kPageBytes, kActuatorGuardBytes);
	g->unchanged[ENTRY_FORMAT] = unchanged_segments(fam.format_writes);
	g->unchanged[ENTRY_ITEMS] = unchanged_segments(fam.items_writes);
	g->unchanged[ENTRY_THIRD] = unchanged_segments(fam.third_writes);
	g->untouched = unchanged_segments({});

	if (!__sanitizer_install_malloc_and_free_hooks(count_malloc, count_free))
		setup_failed("no room for the allocation hooks");
	return 0;
}

} // namespace camfuzz

/* One input: the controls from its end, the OTP bytes before them. */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	using namespace camfuzz;
	FuzzedDataProvider fdp(data, size);
	controls c{};
	// Must come before ConsumeRemainingBytes, which would leave no controls to read. Reads past
	// the end of the input give 0, so an empty input means a raw_size of 0 and a single format
	// call.
	read_controls(fdp, c);
	const std::vector<uint8_t> content = fdp.ConsumeRemainingBytes<uint8_t>();
	const family &fam = *g->fam;
	plugin_copy &copy = g->copies[c.log_class % g->copies.size()];
	const bool guarded = c.options & OPT_GUARD_PAGES;
	const uint32_t raw_size = resolve_raw_size(c, fam, content.size());
	g->input = &c;
	g->copy = &copy;
	g->raw_size = raw_size;

	/* Exactly raw_size bytes, so that a read past them is caught. */
	uint8_t *otp = guarded ? g->otp_area.place(raw_size)
			       : static_cast<uint8_t *>(malloc(raw_size));
	fill_otp(otp, raw_size, content);
	// Copies the buffer, so it has to follow fill_otp.
	decode_reference(g->ref, fam, otp, raw_size);
	actuator_driver_table_t *actuator =
		guarded ? reinterpret_cast<actuator_driver_table_t *>(
				  g->actuator_area.place(kActuatorRecordBytes))
			: g->actuator;

	// The two records start at different offsets, p and 255 - p, which can never be equal: 10 and
	// 245, for example. The tuning, pointers and AF codes are set afterwards because these copies
	// would overwrite them.
	memcpy(g->ctrl, g->pattern.data() + c.pattern, kCtrlBytes);
	memcpy(actuator, g->pattern.data() + 255 - c.pattern, kActuatorRecordBytes);
	set_tuning(reinterpret_cast<uint8_t *>(actuator), c);
	g->ctrl->raw_data = c.options & OPT_NULL_RAW_DATA ? nullptr : otp;
	g->ctrl->raw_size = raw_size;
	g->ctrl->actuator_tuning = c.options & OPT_NULL_ACTUATOR ? nullptr : actuator;
	if (c.options & OPT_AF_CODES) {
		g->ctrl->af_calib.macro_dac = static_cast<int16_t>(c.af_codes[0]);
		g->ctrl->af_calib.infinity_dac = static_cast<int16_t>(c.af_codes[1]);
		g->ctrl->af_calib.starting_dac = static_cast<int16_t>(c.af_codes[2]);
	}

	vendor_data_clear_opens();
	// A value of 6 makes the first two opens fail.
	vendor_data_fail_next_opens(c.failed_opens % 4);
	for (unsigned i = 0; i < calls_in(c); i++) {
		// The swap lasts until the next toggle: starting from the buffer, toggle, plain, toggle
		// gives NULL, NULL, buffer. raw_size does not change with it.
		if (c.calls[i] & CALL_TOGGLE_RAW_DATA)
			g->ctrl->raw_data = g->ctrl->raw_data ? nullptr : otp;
		run_call(copy, i, c.calls[i], actuator, otp, content);
	}
	// Runs once after the last call, while the buffer is still allocated.
	check_exports(otp);
	// Drops failures this input did not use up, so that they do not reach later opens.
	vendor_data_fail_next_opens(0);

	// c is about to go out of scope, and fail() would read it through this pointer.
	g->input = nullptr;
	// A guarded buffer belongs to the mapped area, which is reused, so only the heap buffer is
	// freed.
	if (!guarded)
		free(otp);
	return 0;
}
