// SPDX-License-Identifier: Apache-2.0
#include "benchmarks/workload.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/log_capture.h"
#include "platform/vendor_data_dir.h"
#include "tests/support/actuator_record.h"
#include "tests/support/log.h"
#include "tests/support/plugin.h"
#include "tests/support/record.h"
#include "tests/support/scratch_dir.h"

namespace cambench {

namespace {

/* An inclusive OTP range, as the layouts give them. */
constexpr span otp(uint32_t first, uint32_t last)
{
	return { first, last - first + 1 };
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

/* Identity 1-4 and the AF, AWB, LSC and PDAF blocks, flag to checksum. */
std::vector<span> rear_blocks_read()
{
	return { otp(1, 4), otp(66, 82), otp(86, 102), otp(130, 1903), otp(3698, 4692) };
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
span export_read(export_path path, uint32_t flag, uint32_t checksum)
{
	return path == export_path::full ? otp(flag, checksum) : otp(flag, flag);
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

/* Rear main: the AEC block 3682-3695 into dual_aec (72196, 10 bytes); ArcSoft 4962-7012. */
entry_traffic rear_main_traffic(entry_kind entry, export_path path)
{
	const span arcsoft = export_read(path, 4962, 7012);
	switch (entry) {
	case entry_kind::format: {
		entry_traffic t{ rear_blocks_read(), rear_blocks_written(), {}, files(path) };
		append(t.otp_read, { otp(3682, 3695), arcsoft });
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

/* Rear auxiliary: the crosstalk block 4962-5523 is exported by the AF adjustment. */
entry_traffic rear_aux_traffic(entry_kind entry, export_path path)
{
	switch (entry) {
	case entry_kind::format:
		return { rear_blocks_read(), rear_blocks_written(), {} };
	case entry_kind::items:
		return { {}, { kRearItemsWritten }, {} };
	case entry_kind::autofocus:
		return { { export_read(path, 4962, 5523) }, {}, kTuningWritten, files(path) };
	case entry_kind::round:
		break;
	}
	return merged({ rear_aux_traffic(entry_kind::format, path),
			rear_aux_traffic(entry_kind::items, path),
			rear_aux_traffic(entry_kind::autofocus, path) });
}

/*
 * Front: module information 0-36, AWB 66-82 and LSC 110-1883 in the
 * format entry; the crosstalk block 1886-2447 is exported by the items
 * entry.
 */
entry_traffic front_traffic(entry_kind entry, export_path path)
{
	switch (entry) {
	case entry_kind::format:
		return { { otp(0, 36), otp(66, 82), otp(110, 1883) }, wb_and_lsc_written(), {} };
	case entry_kind::items:
		return { { export_read(path, 1886, 2447) }, { kFrontItemsWritten }, {}, files(path) };
	case entry_kind::autofocus:
		return {};
	case entry_kind::round:
		break;
	}
	return merged({ front_traffic(entry_kind::format, path), front_traffic(entry_kind::items, path) });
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
	static const std::vector<family> kFamilies = {
		{ .name = "rear_main", .module = "quarv_imx486_ofilm_ii", .export_flag = 4962, .export_bytes = 2048,
		  .export_file = "arcsoft_calibration_data.bin",
		  .has_autofocus = true, .traffic = rear_main_traffic },
		{ .name = "rear_aux", .module = "quarv_imx376_ofilm_back_ii", .export_flag = 4962, .export_bytes = 560,
		  .export_file = "back_crosstalk_data.bin",
		  .has_autofocus = true, .traffic = rear_aux_traffic },
		{ .name = "front", .module = "quarv_imx376_ofilm_front_ii", .export_flag = 1886, .export_bytes = 560,
		  .export_file = "front_crosstalk_data.bin",
		  .has_autofocus = false, .traffic = front_traffic },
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

std::string case_name(const family &fam, entry_kind entry, export_path path, const std::string &what)
{
	return std::string(fam.name) + "/" + entry_name(entry) + "/" + path_name(path) + "/" + what;
}

struct workload::state {
	const family &fam;
	export_path path;
	std::string error;
	camtest::VendorDataDir scratch;
	std::vector<uint8_t> otp;
	std::unique_ptr<camtest::EepromLibrary> lib;
	const eeprom_lib_desc_t *desc = nullptr;
	camtest::Record record;
	camtest::ActuatorRecord actuator;
	/* Source and destination of the copy baseline. */
	std::vector<uint8_t> copy_source = std::vector<uint8_t>(kCtrlTouchedEnd);
	std::vector<uint8_t> copy_scratch = std::vector<uint8_t>(kCtrlTouchedEnd);
	std::string baseline_file = scratch.file("baseline.bin");

	state(const family &f, export_path p) : fam(f), path(p) {}
};

workload::workload(const family &fam, export_path path, int log_level)
	: state_(new state(fam, path))
{
	state &s = *state_;
	camtest::reset_platform();
	camtest::set_debug_properties(std::to_string(log_level), "");
	log_capture_set_discard(1);
	vendor_data_dir_set(s.scratch.path().c_str());

	s.otp = read_sample(fam.module);
	if (s.otp.size() <= fam.export_flag) {
		s.error = std::string("no sample image for ") + fam.module + " in " CAMCAL_SAMPLE_DIR;
		return;
	}
	if (path == export_path::decode)
		s.otp[fam.export_flag] = 0;

	s.lib = std::make_unique<camtest::EepromLibrary>(fam.module);
	if (!s.lib->loaded()) {
		s.error = s.lib->error();
		return;
	}
	using open_lib_fn = const eeprom_lib_desc_t *(*)();
	auto open_lib = reinterpret_cast<open_lib_fn>(s.lib->module_symbol("_eeprom_open_lib"));
	s.desc = open_lib ? open_lib() : nullptr;
	if (!s.desc) {
		s.error = std::string("no descriptor in ") + fam.module;
		return;
	}

	s.record.set_otp(s.otp);
	s.actuator.dw9763_tuning();
	s.record.set_actuator(s.actuator.table());
	call(entry_kind::round);

	/* The two paths differ only in the side file: make sure they do. */
	const bool exported = s.scratch.exists(fam.export_file);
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
		desc.format_calibration_data(ctrl);
		desc.get_calibration_items(ctrl);
		if (desc.autofocus_calibration)
			desc.autofocus_calibration(ctrl);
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
