// SPDX-License-Identifier: Apache-2.0
#include "benchmarks/workload.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "model/modules.h"
#include "host/calls.h"
#include "host/export_dir.h"
#include "host/host_error.h"
#include "host/library.h"
#include "host/read_map.h"
#include "platform/log_capture.h"
#include "platform/vendor_data_dir.h"
#include "tests/kit/actuator_record.h"
#include "tests/kit/log.h"
#include "tests/kit/record.h"

namespace cambench {

namespace {

using camhost::block_of;
using camhost::field_named;

/* The registry's family of that name: its description, <family>/layout.h. */
const family_layout &layout_named(std::string_view family)
{
	for (const family_layout *layout : camhost::all_families())
		if (family == layout->family)
			return *layout;
	throw std::logic_error("no family " + std::string(family) + " in the registry");
}

/* An inclusive OTP range, as the layouts give them. */
constexpr span otp(uint32_t first, uint32_t last)
{
	return { first, last - first + 1 };
}

/* A block from its flag to its checksum byte (model/modules.cpp). */
span whole_block(const family_layout &layout, const char *name)
{
	const otp_block &b = block_of(layout, name).bytes;
	return otp(b.flag, b.checksum);
}

void append(std::vector<span> &to, const std::vector<span> &from)
{
	to.insert(to.end(), from.begin(), from.end());
}

std::vector<span> spans_of(const std::vector<camtest::Range> &ranges)
{
	std::vector<span> spans;
	for (const camtest::Range &r : ranges)
		spans.push_back({ uint32_t(r.offset), uint32_t(r.length) });
	return spans;
}

/* Record fields the rear and front format entries write: white balance and lens shading. */
std::vector<span> wb_and_lsc_written()
{
	std::vector<span> spans = spans_of({ camtest::ranges::kWbCalib });
	append(spans, spans_of(camtest::ranges::lsc_tables()));
	return spans;
}

/* Identity and the AF, AWB, LSC and PDAF blocks, which both rear kinds keep in one place. */
std::vector<span> rear_blocks_read()
{
	const family_layout &kind = layout_named("rear_main");
	return { otp(field_named(kind, "identity.module_id").offset,
		     field_named(kind, "identity.day").offset),
		 whole_block(kind, "af"), whole_block(kind, "awb"), whole_block(kind, "lsc"),
		 whole_block(kind, "pdaf") };
}

/* Also the AF codes and the PDAF fields. */
std::vector<span> rear_blocks_written()
{
	std::vector<span> spans = wb_and_lsc_written();
	append(spans, spans_of({ camtest::ranges::kAfCalib }));
	append(spans, spans_of(camtest::ranges::pdaf()));
	return spans;
}

/* The AF adjustments write initial_code (6168) and region 0's code_per_step (6176). */
const std::vector<span> kTuningWritten = { { 6168, 2 }, { 6176, 2 } };

/* The items entry writes calib_items, 208-235 (the front library leaves is_dual at 232). */
const span kRearItemsWritten = spans_of({ camtest::ranges::kCalibItems })[0];
const span kFrontItemsWritten = { 208, 24 };

/* Exported block: read whole on the full path, only its flag byte on the decode path. */
span export_read(export_path path, const family_layout &layout)
{
	const otp_block &b = block_of(layout, layout.exports.front().block).bytes;
	return path == export_path::full ? otp(b.flag, b.checksum) : otp(b.flag, b.flag);
}

/* An entry that exports writes its one file on the full path only. */
uint32_t files(export_path path)
{
	return path == export_path::full ? 1 : 0;
}

entry_traffic merged(const std::vector<entry_traffic> &parts)
{
	entry_traffic all;
	for (const entry_traffic &part : parts) {
		append(all.otp_read, part.otp_read);
		append(all.record_written, part.record_written);
		append(all.actuator_written, part.actuator_written);
		all.files_written += part.files_written;
	}
	return all;
}

/* Rear main: the AEC block into dual_aec (72196, 10 bytes); the ArcSoft block exported. */
entry_traffic rear_main_traffic(entry_kind entry, export_path path)
{
	const span arcsoft = export_read(path, layout_named("rear_main"));
	switch (entry) {
	case entry_kind::format: {
		entry_traffic t{ rear_blocks_read(), rear_blocks_written(), {}, files(path) };
		append(t.otp_read, { whole_block(layout_named("rear_main"), "aec"), arcsoft });
		append(t.record_written, spans_of({ camtest::ranges::kDualAec }));
		return t;
	}
	case entry_kind::items:
		return { {}, { kRearItemsWritten }, {} };
	case entry_kind::autofocus:
		return { { arcsoft }, {}, kTuningWritten, files(path) };
	case entry_kind::round:
		break;
	}
	return merged({ rear_main_traffic(entry_kind::format, path),
			rear_main_traffic(entry_kind::items, path),
			rear_main_traffic(entry_kind::autofocus, path) });
}

/* Rear auxiliary: the crosstalk block is exported by the AF adjustment. */
entry_traffic rear_aux_traffic(entry_kind entry, export_path path)
{
	switch (entry) {
	case entry_kind::format:
		return { rear_blocks_read(), rear_blocks_written(), {} };
	case entry_kind::items:
		return { {}, { kRearItemsWritten }, {} };
	case entry_kind::autofocus:
		return { { export_read(path, layout_named("rear_aux")) },
			 {},
			 kTuningWritten,
			 files(path) };
	case entry_kind::round:
		break;
	}
	return merged({ rear_aux_traffic(entry_kind::format, path),
			rear_aux_traffic(entry_kind::items, path),
			rear_aux_traffic(entry_kind::autofocus, path) });
}

/*
 * Front: the module information, AWB and LSC blocks in the format entry;
 * the crosstalk block is exported by the items entry.
 */
entry_traffic front_traffic(entry_kind entry, export_path path)
{
	const family_layout &kind = layout_named("front");
	switch (entry) {
	case entry_kind::format:
		return { { whole_block(kind, "module_info"), whole_block(kind, "awb"),
			   whole_block(kind, "lsc") },
			 wb_and_lsc_written(),
			 {} };
	case entry_kind::items:
		return { { export_read(path, kind) }, { kFrontItemsWritten }, {}, files(path) };
	case entry_kind::autofocus:
		return {};
	case entry_kind::round:
		break;
	}
	return merged({ front_traffic(entry_kind::format, path),
			front_traffic(entry_kind::items, path) });
}

uint32_t total(const std::vector<span> &spans)
{
	uint32_t bytes = 0;
	for (const span &s : spans)
		bytes += s.length;
	return bytes;
}

std::vector<uint8_t> read_sample(const std::string &module)
{
	std::ifstream in(std::string(CAMCAL_SAMPLE_DIR) + "/" + module + ".bin", std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

/* The sum of a block's checksum range, and the checksum byte's offset. */
struct checksum_figures {
	uint32_t sum;
	uint32_t pos;
};

/* Sum of the bytes [first, last], as the block checksum lines print it. */
uint32_t byte_sum(const std::vector<uint8_t> &otp, uint32_t first, uint32_t last)
{
	uint32_t sum = 0;
	for (uint32_t i = first; i <= last && i < otp.size(); i++)
		sum += otp[i];
	return sum;
}

/* Documented 32-bit offset of the first lens-shading table's gains (frame/eeprom_ctrl.h). */
constexpr uint32_t kFirstTableGains = 416;
using camhost::kGridColumns;
using camhost::kGridPoints;

/* Android's error priority, the front library's only one. */
constexpr int kErrorPriority = 6;

} // namespace

uint32_t entry_traffic::read_bytes() const
{
	return total(otp_read);
}

uint32_t entry_traffic::written_bytes() const
{
	return total(record_written) + total(actuator_written);
}

const std::vector<family> &families()
{
	/* Each family's first module of the registry, its exported block from model/modules.cpp. */
	const auto of = [](const char *name, entry_traffic (*traffic)(entry_kind, export_path)) {
		const family_layout &layout = layout_named(name);
		const layout_export &e = layout.exports.front();
		return family{ .name = layout.family,
			       .module = camhost::family_module(layout).name,
			       .export_flag = block_of(layout, e.block).bytes.flag,
			       .export_bytes = e.bytes,
			       .export_file = e.file,
			       .has_autofocus = family_fills(layout, calib_record::af),
			       .traffic = traffic };
	};
	static const std::vector<family> kFamilies = {
		of("rear_main", rear_main_traffic),
		of("rear_aux", rear_aux_traffic),
		of("front", front_traffic),
	};
	return kFamilies;
}

std::vector<entry_kind> entries_of(const family &fam)
{
	std::vector<entry_kind> entries = { entry_kind::format, entry_kind::items };
	if (fam.has_autofocus)
		entries.push_back(entry_kind::autofocus);
	entries.push_back(entry_kind::round);
	return entries;
}

const char *entry_name(entry_kind entry)
{
	switch (entry) {
	case entry_kind::format:
		return "format";
	case entry_kind::items:
		return "items";
	case entry_kind::autofocus:
		return "autofocus";
	case entry_kind::round:
		return "round";
	}
	return "?";
}

const char *path_name(export_path path)
{
	return path == export_path::full ? "full" : "decode";
}

std::string case_name(const family &fam, entry_kind entry, export_path path,
		      const std::string &what)
{
	return std::string(fam.name) + "/" + entry_name(entry) + "/" + path_name(path) + "/" + what;
}

struct workload::state {
	const family &fam;
	export_path path;
	std::string error;
	sensor_host::scratch_export_dir scratch{ std::filesystem::temp_directory_path().string(),
						 "camcal-vendor" };
	std::vector<uint8_t> otp;
	std::optional<sensor_host::library> lib;
	const eeprom_lib_desc_t *desc = nullptr;
	camtest::Record record;
	camtest::ActuatorRecord actuator;
	/* Source and destination of the copy baseline. */
	std::vector<uint8_t> copy_source = std::vector<uint8_t>(kCtrlTouchedEnd);
	std::vector<uint8_t> copy_scratch = std::vector<uint8_t>(kCtrlTouchedEnd);
	std::string baseline_file = scratch.file("baseline.bin");
	/* What the log floor passes: function names, checksum figures, the first table's grid. */
	std::vector<std::string> function_names;
	std::vector<checksum_figures> sums;
	std::vector<double> grid;
	/* Where the module id, year, month and day and the R/Gr, B/Gr, Gb/Gr words lie. */
	uint32_t identity_at[4] = {};
	uint32_t awb_at[3] = {};

	state(const family &f, export_path p) : fam(f), path(p) {}
};

workload::workload(const family &fam, export_path path, int log_level)
	: state_(new state(fam, path))
{
	state &s = *state_;
	camtest::reset_platform();
	camtest::set_debug_properties(std::to_string(log_level), "");
	log_capture_set_discard(1);

	const std::vector<uint8_t> sample = read_sample(fam.module);
	if (sample.size() <= fam.export_flag) {
		s.error =
			std::string("no sample image for ") + fam.module + " in " CAMCAL_SAMPLE_DIR;
		return;
	}
	/* Loaded, bound and read as the host does it (host/). */
	try {
		s.lib.emplace(sensor_host::load_library(
			sensor_host::eeprom_library_file(CAMCAL_LIB_DIR, fam.module)));
		s.desc = sensor_host::open_descriptor(*s.lib, fam.module);
		s.otp = sensor_host::perform_reads(
			*s.desc, sensor_host::memory_image(
					 sample, "the sample of " + std::string(fam.module)));
	} catch (const sensor_host::host_error &e) {
		s.error = e.what();
		return;
	}
	if (path == export_path::decode)
		s.otp[fam.export_flag] = 0;

	s.record.set_otp(s.otp);
	s.actuator.dw9763_tuning();
	s.record.set_actuator(s.actuator.table());
	call(entry_kind::round);
	prepare_log_baseline(s);

	/* The two paths differ only in the side file: make sure they do. */
	const bool exported = std::filesystem::exists(s.scratch.file(fam.export_file));
	if (exported != (path == export_path::full))
		s.error = std::string(fam.export_file) + (exported ? " written" : " not written") +
			  " on the " + path_name(path) + " path";
}

workload::~workload()
{
	state_->lib.reset();
	vendor_data_dir_set(nullptr);
	log_capture_set_discard(0);
	camtest::reset_platform();
}

const std::string &workload::error() const
{
	return state_->error;
}

void workload::call(entry_kind entry)
{
	const eeprom_lib_desc_t &desc = *state_->desc;
	eeprom_ctrl_t *ctrl = state_->record.ctrl();
	switch (entry) {
	case entry_kind::format:
		desc.format_calibration_data(ctrl);
		break;
	case entry_kind::items:
		desc.get_calibration_items(ctrl);
		break;
	case entry_kind::autofocus:
		desc.autofocus_calibration(ctrl);
		break;
	case entry_kind::round:
		sensor_host::call_entries(desc, ctrl);
		break;
	}
}

void workload::copy_baseline(uint32_t read, uint32_t written)
{
	state &s = *state_;
	memcpy(s.copy_scratch.data(), s.otp.data(), read < s.otp.size() ? read : s.otp.size());
	/* From the white balance on: the calibration part of the record. */
	memcpy(s.record.bytes() + camtest::record_offset(264), s.copy_source.data(),
	       written < kCtrlTouchedEnd - 264 ? written : kCtrlTouchedEnd - 264);
}

void workload::store_baseline(uint32_t written)
{
	state &s = *state_;
	memset(s.record.bytes() + camtest::record_offset(264), 0x5a,
	       written < kCtrlTouchedEnd - 264 ? written : kCtrlTouchedEnd - 264);
}

/*
 * The front format entry's checksum, module, white-balance and grid
 * lines: the format strings the library passes (front/format.cpp,
 * front/lensshading.cpp, frame/diagnostics_front.cpp) with arguments of
 * the same types and values, the grid rows widened to double as
 * print_matrix widens them.
 */
void workload::prepare_log_baseline(state &s)
{
	if (std::string_view(s.fam.name) != "front")
		return;
	const std::string module = s.fam.module;
	for (const char *fn :
	     { "_eeprom_format_calibration_data", "_eeprom_get_module_info", "_eeprom_checksum",
	       "_eeprom_format_wbdata", "_eeprom_format_lensshading" })
		s.function_names.push_back(module + fn);
	s.function_names.push_back("print_matrix");
	const family_layout &layout = layout_named(s.fam.name);
	for (const char *block : { "module_info", "awb", "lsc" }) {
		const otp_block &b = block_of(layout, block).bytes;
		s.sums.push_back({ byte_sum(s.otp, b.first, b.last), b.checksum });
	}
	const char *const identity[] = { "identity.module_id", "identity.year", "identity.month",
					 "identity.day" };
	for (size_t i = 0; i < 4; i++)
		s.identity_at[i] = field_named(layout, identity[i]).offset;
	const char *const awb[] = { "awb.r_over_gr", "awb.b_over_gr", "awb.gb_over_gr" };
	for (size_t i = 0; i < 3; i++)
		s.awb_at[i] = field_named(layout, awb[i]).offset;
	for (uint32_t i = 0; i < 4 * kGridPoints; i++)
		s.grid.push_back(double(s.record.f32(kFirstTableGains + 4 * i)));
}

bool workload::has_log_baseline(entry_kind entry) const
{
	return !state_->grid.empty() && entry == entry_kind::format;
}

namespace {

void log_checksum(const char *fn, checksum_figures figures)
{
	const uint32_t sum = figures.sum;
	const uint32_t pos = figures.pos;
	const uint32_t expected = sum % 255 + 1;
	__android_log_print(kErrorPriority, "mm-camera", "%s:%d,Enter!\n", fn, __LINE__);
	__android_log_print(kErrorPriority, "mm-camera", "%s:%d,sum=%d\n", fn, __LINE__, sum);
	__android_log_print(kErrorPriority, "mm-camera", "%s:%d,ret=%d\n", fn, __LINE__, expected);
	__android_log_print(kErrorPriority, "mm-camera", "%s:%d,buf[%d]= %d\n", fn, __LINE__, pos,
			    expected);
	__android_log_print(kErrorPriority, "mm-camera",
			    "%s:%d,Checksum good, pos:%x, sum:%d buf: %d\n", fn, __LINE__, pos, sum,
			    expected);
	__android_log_print(kErrorPriority, "mm-camera", "%s:%d,Exit!\n", fn, __LINE__);
}

void log_matrix(const char *fn, const double *grid)
{
	for (uint32_t i = 0; i < kGridPoints; i += kGridColumns) {
		const double *row = grid + i;
		__android_log_print(
			kErrorPriority, "mm-camera",
			"%s:%d,%.6ff, %.6ff, %.6ff, %.6ff, %.6ff, %.6ff, %.6ff, %.6ff, %.6ff, "
			"%.6ff, %.6ff,%.6ff, %.6ff, %.6ff, %.6ff, %.6ff, %.6ff\n",
			fn, __LINE__, row[0], row[1], row[2], row[3], row[4], row[5], row[6],
			row[7], row[8], row[9], row[10], row[11], row[12], row[13], row[14],
			row[15], row[16]);
	}
}

} // namespace

void workload::log_baseline(entry_kind entry)
{
	if (!has_log_baseline(entry))
		return;
	const state &s = *state_;
	const char *format = s.function_names[0].c_str();
	const char *module_info = s.function_names[1].c_str();
	const char *checksum = s.function_names[2].c_str();
	const char *wb = s.function_names[3].c_str();
	const char *lsc = s.function_names[4].c_str();
	const char *matrix = s.function_names[5].c_str();
	const uint8_t *otp = s.otp.data();
	const char *tag = "mm-camera";

	__android_log_print(kErrorPriority, tag, "%s:%d,Enter\n", format, __LINE__);
	__android_log_print(kErrorPriority, tag, "%s:%d,Total bytes in OTP buffer: %d\n", format,
			    __LINE__, int(s.otp.size()));

	__android_log_print(kErrorPriority, tag, "%s:%d,Enter!\n", module_info, __LINE__);
	__android_log_print(kErrorPriority, tag, "%s:%d,module_flag=%d\n", module_info, __LINE__,
			    otp[0]);
	log_checksum(checksum, s.sums[0]);
	__android_log_print(kErrorPriority, tag, "%s:%d,Module ID : 0x%x,20%d-%d-%d\n", module_info,
			    __LINE__, otp[s.identity_at[0]], otp[s.identity_at[1]],
			    otp[s.identity_at[2]], otp[s.identity_at[3]]);
	__android_log_print(kErrorPriority, tag, "%s:%d,Exit!\n", module_info, __LINE__);

	__android_log_print(kErrorPriority, tag, "%s:%d,Enter!\n", wb, __LINE__);
	log_checksum(checksum, s.sums[1]);
	/* The ratios, big-endian, x1024. */
	auto ratio = [otp](uint32_t at) {
		return double(float(otp[at] << 8 | otp[at + 1]) * 0.0009765625f);
	};
	__android_log_print(kErrorPriority, tag, "%s:%d,AWB : r/gr = %f\n", wb, __LINE__,
			    ratio(s.awb_at[0]));
	__android_log_print(kErrorPriority, tag, "%s:%d,AWB : b/gr = %f\n", wb, __LINE__,
			    ratio(s.awb_at[1]));
	__android_log_print(kErrorPriority, tag, "%s:%d,AWB : gb/gr = %f\n", wb, __LINE__,
			    ratio(s.awb_at[2]));
	__android_log_print(kErrorPriority, tag, "%s:%d,Exit!\n", wb, __LINE__);

	__android_log_print(kErrorPriority, tag, "%s:%d,Enter!\n", lsc, __LINE__);
	log_checksum(checksum, s.sums[2]);
	static const char *const kHeaders[] = { "%s:%d,OTP: LSC MESH R MATRIX\n",
						"%s:%d,OTP: LSC MESH GR MATRIX\n",
						"%s:%d,OTP: LSC MESH GB MATRIX\n",
						"%s:%d,OTP: LSC MESH B MATRIX\n" };
	for (uint32_t table = 0; table < 4; table++) {
		__android_log_print(kErrorPriority, tag, kHeaders[table], lsc, __LINE__);
		log_matrix(matrix, s.grid.data() + table * kGridPoints);
	}
	__android_log_print(kErrorPriority, tag, "%s:%d,Exit!\n", lsc, __LINE__);
}

void workload::file_baseline(uint32_t bytes)
{
	state &s = *state_;
	FILE *file = fopen(s.baseline_file.c_str(), "wb");
	if (!file)
		return;
	fwrite(s.copy_source.data(), 1, bytes, file);
	fclose(file);
}

size_t workload::log_calls() const
{
	return log_capture_calls();
}

void workload::reset_log_calls()
{
	log_capture_clear();
}

} // namespace cambench
