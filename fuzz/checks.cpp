// SPDX-License-Identifier: Apache-2.0
/*
 * The checks after each plug-in call: where it wrote, what it left alone,
 * what it logged and allocated, and (with fuzz/differential.h) whether
 * what it wrote is what the model (model/compare.h) reads from the buffer.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "fuzz/harness_state.h"
#include "platform/log_capture.h"
#include "platform/property_store.h"
#include "platform/vendor_data_dir.h"

namespace camfuzz {

namespace {

/*
 * Index of the first byte in which a and b differ, or n. The fuzzer takes
 * the operands of a memcmp that finds a difference for bytes worth trying,
 * and ours are the checker's own snapshots: memcmp only answers whether
 * they are equal, std::mismatch says where they are not.
 */
size_t first_difference(const uint8_t *a, const uint8_t *b, size_t n)
{
	if (n == 0 || memcmp(a, b, n) == 0)
		return n;
	return static_cast<size_t>(std::mismatch(a, a + n, b).first - a);
}

constexpr size_t kNoChange = SIZE_MAX;

/* Index of the first byte of the segments that differs between before and after, or kNoChange. */
size_t first_change(const uint8_t *before, const uint8_t *after, std::span<const segment> segments)
{
	for (const segment &s : segments) {
		const size_t d = first_difference(before + s.first, after + s.first, s.length);
		if (d != s.length)
			return s.first + d;
	}
	return kNoChange;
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
		{ "ERROR", 6, -1 },
		{ " HIGH", 3, 3 },
		{ "  LOW", 3, 4 },
		{ "  DBG", 3, 5 },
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

void check_flag(const char *name, int32_t value, bool &seen)
{
	if (value != 0 && value != 1)
		fail("%s reported as %d, not 0 or 1", name, value);
	if (seen && value == 0)
		fail("%s went back from 1 to 0 while the library stayed loaded", name);
	seen = seen || value == 1;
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

void check_otp_unchanged(const uint8_t *otp, uint32_t size, const std::vector<uint8_t> &content)
{
	static const std::vector<uint8_t> blank(kMaxRawSize, kBlankByte);
	const size_t copied = std::min<size_t>(size, content.size());
	size_t i = first_difference(otp, content.data(), copied);
	if (i == copied)
		i = copied + first_difference(otp + copied, blank.data(), size - copied);
	if (i != size)
		fail("wrote into raw_data: OTP byte %zu is 0x%02x, was 0x%02x", i, otp[i],
		     i < copied ? content[i] : kBlankByte);
}

void check_record(const std::vector<segment> &segments)
{
	const uint8_t *before = g->ctrl_before;
	const uint8_t *after = reinterpret_cast<const uint8_t *>(g->ctrl);
	const size_t i = first_change(before, after, segments);
	if (i != kNoChange)
		fail("stray write into the control record at record offset %zu, %s: "
		     "0x%02x became 0x%02x",
		     i, describe_record_byte(i).c_str(), before[i], after[i]);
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
	const uint8_t *before = g->actuator_before;
	size_t i = first_change(before, record, kFixed);
	const char *what = "";
	if (i == kNoChange && !adjustable) {
		i = first_change(before, record, kAdjustable);
		what = " (adjustable, but not by this call)";
	}
	if (i != kNoChange)
		fail("stray write into the actuator record at offset %zu%s: 0x%02x became 0x%02x",
		     i, what, before[i], record[i]);
}

void check_descriptor(const plugin_copy &copy)
{
	const eeprom_lib_desc_t *desc = copy.open_lib();
	if (desc != copy.desc)
		fail("open_lib returned %p, first %p", static_cast<const void *>(desc),
		     static_cast<const void *>(copy.desc));
	const uint8_t *now = reinterpret_cast<const uint8_t *>(desc);
	const size_t i = first_difference(now, copy.desc_bytes.data(), kDescBytes);
	if (i != kDescBytes)
		fail("descriptor byte %zu changed from 0x%02x to 0x%02x", i, copy.desc_bytes[i],
		     now[i]);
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

void check_property_reads(plugin_copy &copy)
{
	const unsigned reads = property_store_reads() - g->call.reads_before;
	copy.property_reads += reads;
	if (!g->fam->rear && reads != 0)
		fail("the front library read %u properties", reads);
	if (copy.property_reads > 2)
		fail("the debug properties were read %u times; the level is resolved once",
		     copy.property_reads);
}

void check_allocations()
{
	if (t_mallocs == 0 && t_frees == 0)
		return;
	/* The platform's fopen allocates its FILE; fclose gives it back. */
	const bool opened = vendor_data_open_count() > g->call.opens_before;
	if (!opened || t_mallocs != t_frees)
		fail("the call allocated %u and freed %u heap blocks%s", t_mallocs, t_frees,
		     opened ? " while writing its side file" : "");
}

/*
 * module_info_t takes OTP bytes 1-4 in a format call with a buffer that
 * holds them, and changes in no other call; af_data_t is never written.
 */
void check_exported_objects(const plugin_copy &copy, const uint8_t *otp)
{
	if (!copy.module_info)
		return;
	static constexpr uint8_t kZero[4] = {};
	if (memcmp(copy.af_data, kZero, sizeof(kZero)) != 0)
		fail("af_data_t was written");

	const module_identity_t &now = *copy.module_info;
	const eeprom_ctrl_t *ctrl = g->ctrl;
	const bool identity_read = g->call.entry == ENTRY_FORMAT && !g->call.null_record &&
				   ctrl->raw_data && ctrl->raw_size != 0;
	if (!identity_read) {
		if (memcmp(&now, &g->call.identity_before, sizeof(now)) != 0)
			fail("module_info_t changed in a call that reads no module identity");
		return;
	}
	if (g->raw_size < 5)
		return; /* a buffer without bytes 1-4: the library's choice */
	if (now.module_id != otp[1] || now.year != otp[2] || now.month != otp[3] ||
	    now.day != otp[4])
		fail("module_info_t holds %02x %02x %02x %02x, not OTP bytes 1-4: "
		     "%02x %02x %02x %02x",
		     now.module_id, now.year, now.month, now.day, otp[1], otp[2], otp[3], otp[4]);
}

/*
 * What a format call (or the front's lens-shading formatter) wrote against
 * the checker's reading of the buffer, and what it leaves the items entry
 * to report.
 */
void check_against_checker(plugin_copy &copy)
{
	const family &fam = *g->fam;
	const entry_kind entry = g->call.entry;
	const bool decodes = entry == ENTRY_FORMAT || (!fam.rear && entry == ENTRY_THIRD);
	if (!decodes)
		return;
	if (!g->ctrl->raw_data || g->ctrl->raw_size == 0) {
		check_record(g->untouched);
		return;
	}
	const reference &ref = g->ref;
	check_decoded_outputs(ref, entry, g->ctrl_before, *g->ctrl);
	copy.expect_lsc = copy.expect_lsc || ref.usable("lsc");
	if (entry != ENTRY_FORMAT)
		return;
	copy.expect_wbc = copy.expect_wbc || ref.usable("awb");
	copy.expect_afc = copy.expect_afc || ref.usable("af");
	copy.expect_dual = copy.expect_dual || ref.usable("aec");
}

/* A side file is opened exactly when the checker finds the export block valid. */
void check_export_verdict()
{
	const bool opened = vendor_data_open_count() > g->call.opens_before;
	const bool exporting = !g->call.null_record && exports_block(g->call.entry) &&
			       g->ctrl->raw_data;
	const bool valid = exporting && g->ref.export_usable();
	if (opened && !valid)
		fail("opened %s although %s", g->fam->export_file,
		     exporting ? "the checker finds the export block not valid"
			       : "this call exports nothing");
	if (valid && !opened)
		fail("did not export the valid block to %s", g->fam->export_file);
}

} // namespace

std::vector<segment> unchanged_segments(std::span<const doc_range> allowed)
{
	std::vector<bool> may_change(kCtrlBytes, false);
	for (const doc_range &range : allowed)
		for (size_t i = 0; i < range.length; i++)
			may_change.at(record_offset(range.offset) + i) = true;

	std::vector<segment> segments;
	const auto begin = may_change.begin(), end = may_change.end();
	for (auto from = std::find(begin, end, false); from != end;) {
		const auto to = std::find(from, end, true);
		segments.push_back(
			{ static_cast<size_t>(from - begin), static_cast<size_t>(to - from) });
		from = std::find(to, end, false);
	}
	return segments;
}

void check_call(plugin_copy &copy, int result, const uint8_t *actuator, const uint8_t *otp,
		const std::vector<uint8_t> &content)
{
	const entry_kind entry = g->call.entry;
	const bool null_record = g->call.null_record;
	const bool af_adjustment = g->fam->rear && entry == ENTRY_THIRD;
	if (af_adjustment) {
		if (result != 0 && result != 1)
			fail("AF adjustment returned %d", result);
		if (result != 1 && (null_record || !g->ctrl->actuator_tuning))
			fail("AF adjustment returned %d without %s", result,
			     null_record ? "a record" : "an actuator record");
	}
	check_record(null_record ? g->untouched : g->unchanged[entry]);
	check_actuator(actuator, af_adjustment && result == 1 && !null_record);
	if (af_adjustment && !null_record && g->ctrl->actuator_tuning)
		check_fitted_tuning(g->ref, g->ctrl->af_calib, result, g->actuator_before,
				    actuator);
	if (!null_record)
		check_against_checker(copy);
	check_export_verdict();
	if (otp)
		check_otp_unchanged(otp, g->raw_size, content);
	check_descriptor(copy);
	check_exported_objects(copy, otp);
	check_property_reads(copy);
	check_allocations();
	check_log_lines(copy);
	if (entry == ENTRY_ITEMS && !null_record)
		check_items(copy);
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

} // namespace camfuzz
