/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The fuzz harness's own state, shared by its files: the plug-in copies
 * (fuzz/loader.cpp), the input controls (fuzz/controls.cpp), the checks
 * after each call (fuzz/checks.cpp) and the call loop (fuzz/harness.cpp).
 * Not for the fuzz targets; they see fuzz/harness.h.
 */
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>

#include "frame/eeprom_ctrl.h"
#include "frame/eeprom_lib_desc.h"
#include "fuzz/differential.h"
#include "fuzz/families.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/record_map.h"
#include "fuzz/report.h"

namespace camfuzz {

namespace fs = std::filesystem;

inline constexpr size_t kCtrlBytes = sizeof(eeprom_ctrl_t);
inline constexpr size_t kDescBytes = sizeof(eeprom_lib_desc_t);
inline constexpr size_t kPageBytes = 4096;
/* Beyond a guarded OTP buffer: more than any offset the libraries use. */
inline constexpr size_t kOtpGuardBytes = 64 * 1024;
/* Beyond a guarded actuator record: more than region_params[65534] lies past it. */
inline constexpr size_t kActuatorGuardBytes = 1024 * 1024;
inline constexpr char kGlobalDebug[] = "persist.vendor.camera.global.debug";
inline constexpr char kSensorDebug[] = "persist.vendor.camera.sensor.debug";

/* The debug property texts of one log level class, and the level they resolve to. */
struct log_class {
	const char *name;
	const char *global_debug; /* nullptr: not set */
	const char *sensor_debug;
	int level;
};

using entry_fn = void (*)(eeprom_ctrl_t *);

using open_lib_fn = const eeprom_lib_desc_t *(*)(void);

struct plugin_copy {
	const log_class *klass;
	open_lib_fn open_lib;
	entry_fn lensshading; /* front only */
	const eeprom_lib_desc_t *desc;
	std::vector<uint8_t> desc_bytes;
	/* The rear libraries' exported objects; the front exports neither. */
	const module_identity_t *module_info;
	const uint8_t *af_data;
	unsigned property_reads; /* over the copy's life */
	/* Flags reported so far: once 1, a flag stays 1 while the library stays loaded. */
	bool seen_afc, seen_wbc, seen_lsc, seen_dual;
	/* Blocks the checker found valid in a format call of this copy: what items must report. */
	bool expect_afc, expect_wbc, expect_lsc, expect_dual;
};

struct segment {
	size_t first;
	size_t length;
};

/* "camcal fuzz: " and the reason on stderr, then exit(1): the harness cannot start. */
[[noreturn]] __attribute__((format(printf, 1, 2))) void setup_failed(const char *fmt, ...);

/* A writable area whose last byte is followed by an inaccessible one. */
class guarded_area
{
public:
	void map(size_t room, size_t guard)
	{
		void *base = mmap(nullptr, room + guard, PROT_READ | PROT_WRITE,
				  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (base == MAP_FAILED ||
		    mprotect(static_cast<uint8_t *>(base) + room, guard, PROT_NONE) != 0)
			setup_failed("guard pages: %s", strerror(errno));
		base_ = static_cast<uint8_t *>(base);
		room_ = room;
	}
	/* bytes that end right at the guard */
	uint8_t *place(size_t bytes) const { return base_ + room_ - bytes; }

private:
	uint8_t *base_ = nullptr;
	size_t room_ = 0;
};

/* The call under way, for the checks after it and the failure report. */
struct call_context {
	unsigned index;
	entry_kind entry;
	bool null_record;
	module_identity_t identity_before; /* the copy's module_info_t, if it exports one */
	unsigned reads_before;		   /* property_store_reads() */
	size_t opens_before;		   /* vendor_data_open_count() */
};

struct harness {
	const family *fam;
	fs::path scratch;
	fs::path vendor_dir;
	std::vector<plugin_copy> copies;
	eeprom_ctrl_t *ctrl; /* exactly one record's bytes, in the heap */
	uint8_t *ctrl_before;
	actuator_driver_table_t *actuator; /* exactly one record's bytes, in the heap */
	uint8_t actuator_before[kActuatorRecordBytes];
	guarded_area otp_area;
	guarded_area actuator_area;
	std::vector<uint8_t> pattern;
	std::vector<segment> unchanged[ENTRY_KINDS];
	std::vector<segment> untouched; /* the whole record */
	reference ref;			/* the checker's reading of the current input's buffer */

	/* What the current input chose, for the failure report. */
	const controls *input;
	const plugin_copy *copy;
	uint32_t raw_size;
	call_context call;
};

/* The one harness of this process, made by initialize(). */
extern harness *g;

/* Allocations on this thread while a plug-in call runs. */
extern thread_local bool t_counting;
extern thread_local unsigned t_mallocs;
extern thread_local unsigned t_frees;

/* fuzz/loader.cpp */
std::span<const log_class> log_classes(const family &fam);
plugin_copy load_copy(const log_class &klass, const fs::path &library);
fs::path make_scratch(const char *base);
void remove_scratch();

/* fuzz/controls.cpp */
void read_controls(FuzzedDataProvider &fdp, controls &c);
uint32_t resolve_raw_size(const controls &c, const family &fam, size_t content);
void set_tuning(uint8_t *record, const controls &c);
void fill_otp(uint8_t *otp, uint32_t size, const std::vector<uint8_t> &content);
std::vector<uint8_t> make_pattern(size_t bytes);

/* fuzz/checks.cpp */
std::vector<segment> unchanged_segments(std::span<const doc_range> allowed);
/* Everything checked after the call g->call: actuator is the record it was given. */
void check_call(plugin_copy &copy, int result, const uint8_t *actuator, const uint8_t *otp,
		const std::vector<uint8_t> &content);
/* After the input's last call: the side files it wrote. */
void check_exports(const uint8_t *otp);

} // namespace camfuzz
