// SPDX-License-Identifier: Apache-2.0
#include "fuzz/harness.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/allocator_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include "frame/eeprom_lib_desc.h"
#include "fuzz/differential.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/report.h"
#include "platform/log_capture.h"
#include "platform/property_store.h"
#include "platform/vendor_data_dir.h"

namespace camfuzz {

namespace {

namespace fs = std::filesystem;

constexpr size_t kCtrlBytes = sizeof(eeprom_ctrl_t);
constexpr size_t kDescBytes = sizeof(eeprom_lib_desc_t);
/* Input bytes short of raw_size read as an unprogrammed EEPROM does. */
constexpr uint8_t kBlankByte = 0xff;
constexpr size_t kPageBytes = 4096;
/* Beyond a guarded OTP buffer: more than any offset the libraries use. */
constexpr size_t kOtpGuardBytes = 64 * 1024;
/* Beyond a guarded actuator record: more than region_params[65534] lies past it. */
constexpr size_t kActuatorGuardBytes = 1024 * 1024;

constexpr char kGlobalDebug[] = "persist.vendor.camera.global.debug";
constexpr char kSensorDebug[] = "persist.vendor.camera.sensor.debug";

/* The debug property texts of one log level class, and the level they resolve to. */
struct log_class {
	const char *name;
	const char *global_debug;	/* nullptr: not set */
	const char *sensor_debug;
	int level;
};

constexpr log_class kRearLogClasses[] = {
	{ "level0", nullptr, nullptr, 0 },
	{ "level1", "-1", "6", 1 },	/* a global value outside 0-6 ignores the sensor value */
	{ "level3", " 3", nullptr, 3 },
	{ "level4", "2", "+4", 4 },
	{ "level5", "5xyz", nullptr, 5 },
	{ "level9", "abc", "9", 9 },
};

/* The front library reads no properties and writes every line. */
constexpr log_class kFrontLogClasses[] = { { "front", nullptr, nullptr, -1 } };

using entry_fn = void (*)(eeprom_ctrl_t *);
using open_lib_fn = const eeprom_lib_desc_t *(*)(void);

struct plugin_copy {
	const log_class *klass;
	fs::path path;
	void *handle;
	open_lib_fn open_lib;
	entry_fn lensshading;	/* front only */
	const eeprom_lib_desc_t *desc;
	std::vector<uint8_t> desc_bytes;
	/* The rear libraries' exported objects; the front exports neither. */
	const module_identity_t *module_info;
	const uint8_t *af_data;
	unsigned property_reads;	/* over the copy's life */
	/* Flags reported so far: once 1, a flag stays 1 while the library stays loaded. */
	bool seen_afc, seen_wbc, seen_lsc, seen_dual;
	/* Blocks the checker found valid in a format call of this copy: what items must report. */
	bool expect_afc, expect_wbc, expect_lsc, expect_dual;
};

struct segment {
	size_t first;
	size_t length;
};

/* A writable area whose last byte is followed by an inaccessible one. */
class guarded_area
{
public:
	void map(size_t room, size_t guard)
	{
		void *base = mmap(nullptr, room + guard, PROT_READ | PROT_WRITE,
				  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (base == MAP_FAILED || mprotect(static_cast<uint8_t *>(base) + room, guard,
						   PROT_NONE) != 0) {
			perror("camcal fuzz: guard pages");
			exit(1);
		}
		base_ = static_cast<uint8_t *>(base);
		room_ = room;
	}
	/* bytes that end right at the guard */
	uint8_t *place(size_t bytes) const { return base_ + room_ - bytes; }

private:
	uint8_t *base_ = nullptr;
	size_t room_ = 0;
};

struct call_context {
	unsigned index;
	entry_kind entry;
	bool null_record;
};

struct harness {
	const family *fam;
	fs::path scratch;
	fs::path vendor_dir;
	std::vector<plugin_copy> copies;
	eeprom_ctrl_t *ctrl;	/* exactly one record's bytes, in the heap */
	uint8_t *ctrl_before;
	actuator_driver_table_t *actuator;	/* exactly one record's bytes, in the heap */
	uint8_t actuator_before[kActuatorRecordBytes];
	guarded_area otp_area;
	guarded_area actuator_area;
	std::vector<uint8_t> pattern;
	std::vector<segment> unchanged[ENTRY_KINDS];
	std::vector<segment> untouched;	/* the whole record */
	reference ref;	/* the checker's reading of the current input's buffer */

	/* What the current input chose, for the failure report. */
	const controls *input;
	const plugin_copy *copy;
	uint32_t raw_size;
	call_context call;
};

harness *g;

/* Allocations on this thread while a plug-in call runs. */
thread_local bool t_counting;
thread_local unsigned t_mallocs;
thread_local unsigned t_frees;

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
	switch (entry) {
	case ENTRY_FORMAT:
		return "format_calibration_data";
	case ENTRY_ITEMS:
		return "get_calibration_items";
	case ENTRY_THIRD:
		return g->fam->rear ? "autofocus_calibration" : "format_lensshading";
	case ENTRY_KINDS:
		break;
	}
	return "?";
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

namespace {

/* Reads the controls from the end of the input. */
class control_reader
{
public:
	explicit control_reader(FuzzedDataProvider &fdp) : fdp_(fdp) {}
	void u8(uint8_t &v) { v = fdp_.ConsumeIntegral<uint8_t>(); }
	void u16(uint16_t &v) { v = fdp_.ConsumeIntegral<uint16_t>(); }
	void u32(uint32_t &v) { v = fdp_.ConsumeIntegral<uint32_t>(); }

private:
	FuzzedDataProvider &fdp_;
};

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

void put_u16(uint8_t *bytes, size_t offset, uint16_t value)
{
	memcpy(bytes + offset, &value, sizeof(value));
}

void put_u32(uint8_t *bytes, size_t offset, uint32_t value)
{
	memcpy(bytes + offset, &value, sizeof(value));
}

/* The tuning fields the AF adjustments read and write, at the 70-byte layout's offsets. */
void set_tuning(uint8_t *record, const controls &c)
{
	put_u16(record, kActuatorInitialCode, c.initial_code);
	put_u16(record, kActuatorRegionSize, resolve_region_size(c));
	for (unsigned r = 0; r < kTuningRegions; r++) {
		const size_t region = kActuatorRegionParamsOffset + kActuatorRegionBytes * r;
		put_u16(record, region, c.step_bound[r][0]);
		put_u16(record, region + 2, c.step_bound[r][1]);
	}
	put_u16(record, kActuatorCodePerStep, c.code_per_step);
	put_u32(record, kActuatorQvalue, resolve_qvalue(c));
}

/*
 * Index of the first byte in which a and b differ, or n. The fuzzer takes
 * the operands of a memcmp that finds a difference for bytes worth trying,
 * and ours are the checker's own snapshots: memcmp only answers the common
 * question whether they are equal, this loop says where they are not.
 */
size_t first_difference(const uint8_t *a, const uint8_t *b, size_t n)
{
	if (n == 0 || memcmp(a, b, n) == 0)
		return n;
	size_t i = 0;
	for (; i + 8 <= n; i += 8) {
		uint64_t wa, wb;
		memcpy(&wa, a + i, 8);
		memcpy(&wb, b + i, 8);
		if (wa != wb)
			break;
	}
	for (; i < n; i++)
		if (a[i] != b[i])
			return i;
	return n;
}

void fill_otp(uint8_t *otp, uint32_t size, const std::vector<uint8_t> &content)
{
	const size_t copied = std::min<size_t>(size, content.size());
	if (copied)
		memcpy(otp, content.data(), copied);
	if (size > copied)
		memset(otp + copied, kBlankByte, size - copied);
}

void check_otp_unchanged(const uint8_t *otp, uint32_t size, const std::vector<uint8_t> &content)
{
	const size_t copied = std::min<size_t>(size, content.size());
	static const std::vector<uint8_t> blank(kMaxRawSize, kBlankByte);
	if (first_difference(otp, content.data(), copied) == copied &&
	    first_difference(otp + copied, blank.data(), size - copied) == size - copied)
		return;
	for (size_t i = 0; i < size; i++) {
		const uint8_t expected = i < copied ? content[i] : kBlankByte;
		if (otp[i] != expected)
			fail("wrote into raw_data: OTP byte %zu is 0x%02x, was 0x%02x", i, otp[i],
			     expected);
	}
}

std::vector<segment> unchanged_segments(std::span<const doc_range> allowed)
{
	std::vector<bool> may_change(kCtrlBytes, false);
	for (const doc_range &range : allowed)
		for (size_t i = 0; i < range.length; i++)
			may_change.at(host_offset(range.offset) + i) = true;

	std::vector<segment> segments;
	for (size_t i = 0; i < kCtrlBytes;) {
		if (may_change[i]) {
			i++;
			continue;
		}
		size_t end = i;
		while (end < kCtrlBytes && !may_change[end])
			end++;
		segments.push_back({ i, end - i });
		i = end;
	}
	return segments;
}

void check_record(const std::vector<segment> &segments)
{
	const uint8_t *before = g->ctrl_before;
	const uint8_t *after = reinterpret_cast<const uint8_t *>(g->ctrl);
	for (const segment &s : segments) {
		const size_t d = first_difference(before + s.first, after + s.first, s.length);
		if (d == s.length)
			continue;
		const size_t i = s.first + d;
		fail("stray write into the control record at host offset %zu, %s: "
		     "0x%02x became 0x%02x",
		     i, describe_record_byte(i).c_str(), before[i], after[i]);
	}
}

void check_actuator(const uint8_t *record, bool adjustable)
{
	/* initial_code and region 0's code_per_step, which an AF adjustment may rewrite */
	static constexpr segment kAdjustable[] = { { kActuatorInitialCode, 2 },
						   { kActuatorCodePerStep, 2 } };
	static constexpr segment kFixed[] = {
		{ 0, kActuatorInitialCode },
		{ kActuatorInitialCode + 2, kActuatorCodePerStep - kActuatorInitialCode - 2 },
		{ kActuatorCodePerStep + 2, kActuatorRecordBytes - kActuatorCodePerStep - 2 },
	};
	const auto check = [&](const segment &s, const char *what) {
		const uint8_t *before = g->actuator_before;
		const size_t d = first_difference(before + s.first, record + s.first, s.length);
		if (d == s.length)
			return;
		const size_t i = s.first + d;
		fail("stray write into the actuator record at offset %zu%s: 0x%02x became 0x%02x", i,
		     what, before[i], record[i]);
	};
	for (const segment &s : kFixed)
		check(s, "");
	if (!adjustable)
		for (const segment &s : kAdjustable)
			check(s, " (adjustable, but not by this call)");
}

void check_descriptor(const plugin_copy &copy)
{
	const eeprom_lib_desc_t *desc = copy.open_lib();
	if (desc != copy.desc)
		fail("open_lib returned %p, first %p", static_cast<const void *>(desc),
		     static_cast<const void *>(copy.desc));
	const uint8_t *now = reinterpret_cast<const uint8_t *>(desc);
	if (first_difference(now, copy.desc_bytes.data(), kDescBytes) == kDescBytes)
		return;
	for (size_t i = 0; i < kDescBytes; i++)
		if (now[i] != copy.desc_bytes[i])
			fail("descriptor byte %zu changed from 0x%02x to 0x%02x", i,
			     copy.desc_bytes[i], now[i]);
}

/*
 * Text comparisons of our own, so that libFuzzer's string hooks do not take
 * the checker's expectations for words worth trying in the input.
 */
bool starts_with(const char *text, const char *prefix)
{
	for (; *prefix; text++, prefix++)
		if (*text != *prefix)
			return false;
	return true;
}

bool same_text(const char *a, const char *b)
{
	return starts_with(a, b) && a[__builtin_strlen(b)] == '\0';
}

bool names_own_function(const char *name)
{
	const char *module = g->fam->module;
	return (starts_with(name, module) && name[__builtin_strlen(module)] == '_') ||
	       starts_with(name, "print_matrix");
}

/* Rear lines: "<SENSOR><KIND> name: line: ", ERROR at priority 6, the others gated at 3. */
void check_rear_line(const log_capture_line &line, int level)
{
	struct kind {
		const char *word;
		int priority;
		int level;
	};
	static constexpr kind kKinds[] = {
		{ "ERROR", 6, -1 }, { " HIGH", 3, 3 }, { "  LOW", 3, 4 }, { "  DBG", 3, 5 },
	};
	const char *text = line.text;
	if (!starts_with(text, "<SENSOR><") || !starts_with(text + 14, "> "))
		fail("log line without a kind prefix: \"%s\"", text);
	for (const kind &k : kKinds) {
		if (!starts_with(text + 9, k.word))
			continue;
		if (line.priority != k.priority)
			fail("priority %d for the line \"%s\"", line.priority, text);
		if (level < k.level)
			fail("line written at log level %d: \"%s\"", level, text);
		if (!names_own_function(text + 16))
			fail("line names another function: \"%s\"", text);
		return;
	}
	fail("log line of unknown kind: \"%s\"", text);
}

/* Front lines: ERROR lines and plain "name:line," lines, all at priority 6. */
void check_front_line(const log_capture_line &line)
{
	const char *text = line.text;
	if (line.priority != 6)
		fail("priority %d for the line \"%s\"", line.priority, text);
	const bool error = starts_with(text, "<SENSOR><ERROR> ");
	if (!error && starts_with(text, "<SENSOR>"))
		fail("front line of a gated kind: \"%s\"", text);
	if (!names_own_function(error ? text + 16 : text))
		fail("line names another function: \"%s\"", text);
}

void check_log_lines(const plugin_copy &copy)
{
	const size_t count = log_capture_count();
	for (size_t i = 0; i < count; i++) {
		const log_capture_line *line = log_capture_line_at(i);
		if (!same_text(line->tag, "mm-camera"))
			fail("log tag \"%s\" on the line \"%s\"", line->tag, line->text);
		if (g->fam->rear)
			check_rear_line(*line, copy.klass->level);
		else
			check_front_line(*line);
	}
}

void check_flag(const char *name, int32_t value, bool &seen)
{
	if (value != 0 && value != 1)
		fail("%s reported as %d, not 0 or 1", name, value);
	if (seen && value == 0)
		fail("%s went back from 1 to 0 while the library stayed loaded", name);
	seen = seen || value == 1;
}

void check_items(plugin_copy &copy)
{
	const calib_items_t &items = g->ctrl->calib_items;
	const family &fam = *g->fam;
	check_flag("is_afc", items.is_afc, copy.seen_afc);
	check_flag("is_wbc", items.is_wbc, copy.seen_wbc);
	check_flag("is_lsc", items.is_lsc, copy.seen_lsc);
	if (fam.rear)
		check_flag("is_dual", items.is_dual, copy.seen_dual);
	/* The front reports no AF block and leaves is_dual to the host. */
	const struct {
		const char *name;
		int32_t value;
		bool expected;
		bool reported;
	} verdicts[] = {
		{ "is_afc", items.is_afc, copy.expect_afc, fam.rear },
		{ "is_wbc", items.is_wbc, copy.expect_wbc, true },
		{ "is_lsc", items.is_lsc, copy.expect_lsc, true },
		{ "is_dual", items.is_dual, copy.expect_dual, fam.rear },
	};
	for (const auto &v : verdicts)
		if (v.reported && v.value != int32_t(v.expected))
			fail("%s reported as %d; the checker found that block valid in %s "
			     "format call of this library copy",
			     v.name, v.value, v.expected ? "a" : "no");
	const struct {
		const char *name;
		int32_t value;
		bool always_zero;
	} fixed[] = {
		{ "is_insensor", items.is_insensor, true },
		{ "is_dpc", items.is_dpc, true },
		{ "is_ois", items.is_ois, true },
		{ "is_afc", items.is_afc, !fam.rear },
		{ "is_dual", items.is_dual, fam.rear && !fam.reports_dual },
	};
	for (const auto &field : fixed)
		if (field.always_zero && field.value != 0)
			fail("%s reported as %d; this library never finds it", field.name,
			     field.value);
}

void set_debug_properties(const log_class &klass)
{
	property_store_clear();
	if (klass.global_debug)
		property_store_set(kGlobalDebug, klass.global_debug);
	if (klass.sensor_debug)
		property_store_set(kSensorDebug, klass.sensor_debug);
}

void check_property_reads(plugin_copy &copy, unsigned reads_before)
{
	const unsigned reads = property_store_reads() - reads_before;
	copy.property_reads += reads;
	if (!g->fam->rear && reads != 0)
		fail("the front library read %u properties", reads);
	if (copy.property_reads > 2)
		fail("the debug properties were read %u times; the level is resolved once",
		     copy.property_reads);
}

void check_allocations(size_t opens_before)
{
	if (t_mallocs == 0 && t_frees == 0)
		return;
	/* The platform's fopen allocates its FILE; fclose gives it back. */
	const bool opened = vendor_data_open_count() > opens_before;
	if (!opened || t_mallocs != t_frees)
		fail("the call allocated %u and freed %u heap blocks%s", t_mallocs, t_frees,
		     opened ? " while writing its side file" : "");
}

/*
 * module_info_t takes OTP bytes 1-4 in a format call with a buffer that
 * holds them, and changes in no other call; af_data_t is never written.
 */
void check_exported_objects(const plugin_copy &copy, const module_identity_t &before,
			    entry_kind entry, bool null_record, const uint8_t *otp)
{
	if (!copy.module_info)
		return;
	static constexpr uint8_t kZero[4] = {};
	if (memcmp(copy.af_data, kZero, sizeof(kZero)) != 0)
		fail("af_data_t was written");

	const module_identity_t &now = *copy.module_info;
	const eeprom_ctrl_t *ctrl = g->ctrl;
	const bool identity_read = entry == ENTRY_FORMAT && !null_record && ctrl->raw_data &&
				   ctrl->raw_size != 0;
	if (!identity_read) {
		if (memcmp(&now, &before, sizeof(now)) != 0)
			fail("module_info_t changed in a call that reads no module identity");
		return;
	}
	if (g->raw_size < 5)
		return;	/* a buffer without bytes 1-4: the library's choice */
	if (now.module_id != otp[1] || now.year != otp[2] || now.month != otp[3] ||
	    now.day != otp[4])
		fail("module_info_t holds %02x %02x %02x %02x, not OTP bytes 1-4: "
		     "%02x %02x %02x %02x",
		     now.module_id, now.year, now.month, now.day, otp[1], otp[2], otp[3], otp[4]);
}

uint16_t read_u16(const uint8_t *bytes, size_t offset)
{
	uint16_t value;
	memcpy(&value, bytes + offset, sizeof(value));
	return value;
}

/* The AF adjustment's result and tuning against the documented formulas. */
void check_adjustment(int result, const uint8_t *actuator)
{
	const af_calib_t &af = g->ctrl->af_calib;
	const adjustment want = expected_adjustment(*g->fam, af, g->actuator_before);
	const uint16_t initial = read_u16(actuator, kActuatorInitialCode);
	const uint16_t per_step = read_u16(actuator, kActuatorCodePerStep);
	const uint16_t want_initial = want.writes_initial_code
					      ? want.initial_code
					      : read_u16(g->actuator_before, kActuatorInitialCode);
	const uint16_t want_per_step = want.writes_code_per_step
					       ? want.code_per_step
					       : read_u16(g->actuator_before, kActuatorCodePerStep);
	if (result != want.result || initial != want_initial || per_step != want_per_step)
		fail("AF adjustment of macro %u, infinity %u (region_size %u, qvalue %u) returned %d "
		     "with initial_code %u, code_per_step %u; the formulas give %d, %u, %u",
		     uint16_t(af.macro_dac), uint16_t(af.infinity_dac),
		     read_u16(g->actuator_before, kActuatorRegionSize),
		     read_u16(g->actuator_before, kActuatorQvalue), result, initial, per_step,
		     want.result, want_initial, want_per_step);
}

/*
 * What a format call (or the front's lens-shading formatter) wrote against
 * the checker's reading of the buffer, and what it leaves the items entry
 * to report.
 */
void check_against_checker(plugin_copy &copy, entry_kind entry)
{
	const family &fam = *g->fam;
	const bool decodes = entry == ENTRY_FORMAT || (!fam.rear && entry == ENTRY_THIRD);
	if (!decodes)
		return;
	if (!g->ctrl->raw_data || g->ctrl->raw_size == 0) {
		check_record(g->untouched);
		return;
	}
	const reference &ref = g->ref;
	check_decoded_outputs(ref, entry, g->ctrl_before, *g->ctrl);
	copy.expect_lsc = copy.expect_lsc || ref.valid[REF_LSC];
	if (entry != ENTRY_FORMAT)
		return;
	copy.expect_wbc = copy.expect_wbc || ref.valid[REF_AWB];
	copy.expect_afc = copy.expect_afc || (fam.rear && ref.valid[REF_AF]);
	copy.expect_dual = copy.expect_dual || (fam.reports_dual && ref.valid[REF_AEC]);
}

/* The calls that export their family's block when it is valid. */
bool exports_block(entry_kind entry)
{
	const family &fam = *g->fam;
	if (!fam.rear)
		return entry == ENTRY_ITEMS;
	if (entry == ENTRY_THIRD)
		return true;
	/* the rear main's format entry, once past its buffer test */
	return fam.reports_dual && entry == ENTRY_FORMAT && g->ctrl->raw_data &&
	       g->ctrl->raw_size != 0;
}

/* A side file is opened exactly when the checker finds the export block valid. */
void check_export_verdict(entry_kind entry, bool null_record, size_t opens_before)
{
	const bool opened = vendor_data_open_count() > opens_before;
	const bool exporting = !null_record && exports_block(entry) && g->ctrl->raw_data;
	const bool valid = exporting && g->ref.valid[REF_EXPORT];
	if (opened && !valid)
		fail("opened %s although %s", g->fam->export_file,
		     exporting ? "the checker finds the export block not valid"
			       : "this call exports nothing");
	if (valid && !opened)
		fail("did not export the valid block to %s", g->fam->export_file);
}

void run_call(plugin_copy &copy, unsigned index, uint8_t call, actuator_driver_table_t *actuator,
	      const uint8_t *otp, const std::vector<uint8_t> &content)
{
	const family &fam = *g->fam;
	const entry_kind entry = call_entry(call);
	const bool null_record = call & CALL_NULL_RECORD;
	eeprom_ctrl_t *ctrl = null_record ? nullptr : g->ctrl;
	uint8_t *actuator_bytes = reinterpret_cast<uint8_t *>(actuator);
	g->call = { index, entry, null_record };

	memcpy(g->ctrl_before, g->ctrl, kCtrlBytes);
	memcpy(g->actuator_before, actuator_bytes, kActuatorRecordBytes);
	const module_identity_t identity_before = copy.module_info ? *copy.module_info
								   : module_identity_t{};
	/* Until the copy has resolved its level: the store's key lookups would feed the fuzzer. */
	if (fam.rear && copy.property_reads == 0)
		set_debug_properties(*copy.klass);
	log_capture_clear();
	const unsigned reads_before = property_store_reads();
	const size_t opens_before = vendor_data_open_count();

	int result = -1;
	t_mallocs = 0;
	t_frees = 0;
	t_counting = true;
	switch (entry) {
	case ENTRY_FORMAT:
		copy.desc->format_calibration_data(ctrl);
		break;
	case ENTRY_ITEMS:
		copy.desc->get_calibration_items(ctrl);
		break;
	default:
		if (fam.rear)
			result = copy.desc->autofocus_calibration(ctrl);
		else
			copy.lensshading(ctrl);
		break;
	}
	t_counting = false;

	const bool af_adjustment = fam.rear && entry == ENTRY_THIRD;
	if (af_adjustment) {
		if (result != 0 && result != 1)
			fail("AF adjustment returned %d", result);
		if (result != 1 && (null_record || !g->ctrl->actuator_tuning))
			fail("AF adjustment returned %d without %s", result,
			     null_record ? "a record" : "an actuator record");
	}
	check_record(null_record ? g->untouched : g->unchanged[entry]);
	check_actuator(actuator_bytes, af_adjustment && result == 1 && !null_record);
	if (af_adjustment && !null_record && g->ctrl->actuator_tuning)
		check_adjustment(result, actuator_bytes);
	if (!null_record)
		check_against_checker(copy, entry);
	check_export_verdict(entry, null_record, opens_before);
	if (otp)
		check_otp_unchanged(otp, g->raw_size, content);
	check_descriptor(copy);
	check_exported_objects(copy, identity_before, entry, null_record, otp);
	check_property_reads(copy, reads_before);
	check_allocations(opens_before);
	check_log_lines(copy);
	if (entry == ENTRY_ITEMS && !null_record)
		check_items(copy);
}

/* With read(2): fopen here would be the vendor folder's, whose path test the fuzzer watches. */
std::vector<uint8_t> read_file(const char *path)
{
	std::vector<uint8_t> bytes;
	const int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return bytes;
	uint8_t chunk[4096];
	ssize_t got;
	while ((got = read(fd, chunk, sizeof(chunk))) > 0)
		bytes.insert(bytes.end(), chunk, chunk + got);
	close(fd);
	return bytes;
}

/* Every open was of the family's own side file, for writing; what it holds came from the buffer. */
void check_exports(const uint8_t *otp)
{
	const family &fam = *g->fam;
	const std::string expected = std::string(kVendorCameraDir) + fam.export_file;
	const vendor_data_open *last_written = nullptr;
	for (size_t i = 0; i < vendor_data_open_count(); i++) {
		const vendor_data_open *open = vendor_data_open_at(i);
		if (!same_text(open->requested, expected.c_str()) || !same_text(open->mode, "wb"))
			fail("opened \"%s\" with mode \"%s\"; expected \"%s\" with \"wb\"",
			     open->requested, open->mode, expected.c_str());
		if (open->opened)
			last_written = open;
	}
	if (!last_written)
		return;
	if (!otp || g->raw_size < fam.export_first + fam.export_bytes)
		fail("wrote %s from a buffer of %u bytes that does not hold the block",
		     fam.export_file, g->raw_size);
	const std::vector<uint8_t> file = read_file(last_written->mapped);
	if (file.size() != fam.export_bytes ||
	    first_difference(file.data(), otp + fam.export_first, fam.export_bytes) !=
		    fam.export_bytes)
		fail("%s holds %zu bytes that are not OTP bytes %u-%u", fam.export_file,
		     file.size(), fam.export_first, fam.export_first + fam.export_bytes - 1);
}

void run(const controls &c, const std::vector<uint8_t> &content)
{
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
	decode_reference(g->ref, fam, otp, raw_size);
	actuator_driver_table_t *actuator =
		guarded ? reinterpret_cast<actuator_driver_table_t *>(
				  g->actuator_area.place(kActuatorRecordBytes))
			: g->actuator;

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
	vendor_data_fail_next_opens(c.failed_opens % 4);
	for (unsigned i = 0; i < calls_in(c); i++) {
		if (c.calls[i] & CALL_TOGGLE_RAW_DATA)
			g->ctrl->raw_data = g->ctrl->raw_data ? nullptr : otp;
		run_call(copy, i, c.calls[i], actuator, otp, content);
	}
	check_exports(otp);
	vendor_data_fail_next_opens(0);

	g->input = nullptr;
	if (!guarded)
		free(otp);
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

template <typename Fn>
Fn required_symbol(void *handle, const std::string &name, const fs::path &path)
{
	void *address = dlsym(handle, name.c_str());
	if (!address) {
		fprintf(stderr, "camcal fuzz: %s lacks %s\n", path.c_str(), name.c_str());
		exit(1);
	}
	return reinterpret_cast<Fn>(address);
}

plugin_copy load_copy(const log_class &klass, const fs::path &library)
{
	const family &fam = *g->fam;
	const std::string module = fam.module;
	plugin_copy copy{};
	copy.klass = &klass;
	const fs::path dir = g->scratch / klass.name;
	fs::create_directories(dir);
	copy.path = dir / library.filename();
	fs::copy_file(library, copy.path, fs::copy_options::overwrite_existing);

	copy.handle = dlopen(copy.path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (!copy.handle) {
		fprintf(stderr, "camcal fuzz: cannot load %s: %s\n", copy.path.c_str(), dlerror());
		exit(1);
	}
	copy.open_lib = required_symbol<open_lib_fn>(copy.handle, module + "_eeprom_open_lib",
						      copy.path);
	const auto format = required_symbol<entry_fn>(
		copy.handle, module + "_eeprom_format_calibration_data", copy.path);
	const auto items = required_symbol<entry_fn>(
		copy.handle, module + "_eeprom_get_calibration_items", copy.path);
	if (!fam.rear)
		copy.lensshading = required_symbol<entry_fn>(
			copy.handle, module + "_eeprom_format_lensshading", copy.path);

	copy.desc = copy.open_lib();
	if (copy.desc->format_calibration_data != format ||
	    copy.desc->get_calibration_items != items ||
	    (copy.desc->autofocus_calibration != nullptr) != fam.rear) {
		fprintf(stderr, "camcal fuzz: %s: descriptor slots 0-2 are not the entry points\n",
			copy.path.c_str());
		exit(1);
	}
	const uint8_t *desc = reinterpret_cast<const uint8_t *>(copy.desc);
	copy.desc_bytes.assign(desc, desc + kDescBytes);

	copy.module_info =
		static_cast<const module_identity_t *>(dlsym(copy.handle, "module_info_t"));
	copy.af_data = static_cast<const uint8_t *>(dlsym(copy.handle, "af_data_t"));
	if (!copy.module_info != !fam.rear || !copy.af_data != !fam.rear) {
		fprintf(stderr, "camcal fuzz: %s: module_info_t and af_data_t are %s\n",
			copy.path.c_str(), fam.rear ? "missing" : "exported");
		exit(1);
	}
	return copy;
}

void remove_scratch()
{
	std::error_code ignored;
	if (!g)
		return;
	if (!g->scratch.empty())
		fs::remove_all(g->scratch, ignored);
	if (!g->vendor_dir.empty())
		fs::remove_all(g->vendor_dir, ignored);
}

fs::path make_scratch(const char *base)
{
	std::string templ = std::string(base) + "/camcal-fuzz-XXXXXX";
	if (!mkdtemp(templ.data())) {
		perror("camcal fuzz: scratch folder");
		exit(1);
	}
	return templ;
}

} // namespace

int initialize(const family &fam, int *, char ***)
{
	g = new harness{};
	g->fam = &fam;

	const char *lib_dir = getenv("CAMCAL_FUZZ_LIB_DIR");
	const fs::path library = fs::path(lib_dir && *lib_dir ? lib_dir : CAMCAL_LIB_DIR) /
				 ("libmmcamera_" + std::string(fam.module) + "_eeprom.so");
	if (!fs::exists(library)) {
		fprintf(stderr, "camcal fuzz: %s is not built\n", library.c_str());
		exit(1);
	}

	/*
	 * The library copies go where programs may be mapped; the side files, written on most
	 * runs, into memory where there is a place for them.
	 */
	const char *tmp = getenv("TMPDIR");
	const char *base = tmp && *tmp ? tmp : "/tmp";
	g->scratch = make_scratch(base);
	atexit(remove_scratch);
	g->vendor_dir = make_scratch(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : base);
	vendor_data_dir_set(g->vendor_dir.c_str());
	/* The first vendor open looks up the C library's fopen: not in a counted call. */
	if (FILE *warm = fopen((std::string(kVendorCameraDir) + "warm-up").c_str(), "rb"))
		fclose(warm);
	vendor_data_clear_opens();
	if (const char *echo = getenv("CAMCAL_FUZZ_ECHO_LOG"))
		log_capture_set_echo(*echo == '1');

	const std::span<const log_class> classes =
		fam.rear ? std::span<const log_class>(kRearLogClasses)
			 : std::span<const log_class>(kFrontLogClasses);
	for (const log_class &klass : classes)
		g->copies.push_back(load_copy(klass, library));

	g->ctrl = static_cast<eeprom_ctrl_t *>(malloc(kCtrlBytes));
	g->ctrl_before = static_cast<uint8_t *>(malloc(kCtrlBytes));
	g->actuator = static_cast<actuator_driver_table_t *>(malloc(kActuatorRecordBytes));
	g->pattern = make_pattern(kCtrlBytes + 256);
	g->otp_area.map(kMaxRawSize, kOtpGuardBytes);
	g->actuator_area.map(2 * kPageBytes, kActuatorGuardBytes);
	g->unchanged[ENTRY_FORMAT] = unchanged_segments(fam.format_writes);
	g->unchanged[ENTRY_ITEMS] = unchanged_segments(fam.items_writes);
	g->unchanged[ENTRY_THIRD] = unchanged_segments(fam.third_writes);
	g->untouched = unchanged_segments({});

	if (!__sanitizer_install_malloc_and_free_hooks(count_malloc, count_free)) {
		fprintf(stderr, "camcal fuzz: no room for the allocation hooks\n");
		exit(1);
	}
	return 0;
}

int test_one_input(const uint8_t *data, size_t size)
{
	FuzzedDataProvider fdp(data, size);
	controls c{};
	control_reader reader(fdp);
	visit(reader, c);
	const std::vector<uint8_t> content = fdp.ConsumeRemainingBytes<uint8_t>();
	run(c, content);
	return 0;
}

} // namespace camfuzz
