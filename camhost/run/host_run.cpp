// SPDX-License-Identifier: Apache-2.0
/*
 * camhost run: the host's side of one EEPROM library, step by step, and
 * the report of each step.
 */
#include "camhost/run/host_run.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "camhost/run/actuator_tables.h"
#include "camhost/io/elf_check.h"
#include "camhost/io/file_io.h"
#include "model/codec.h"
#include "model/grid_stats.h"
#include "model/quantities.h"
#include "camhost/io/heatmap.h"
#include "camhost/check/image_check.h"
#include "camhost/io/input_error.h"
#include "camhost/image/samples.h"
#include "frame/eeprom_ctrl.h"
#include "frame/eeprom_lib_desc.h"
#include "host/calls.h"
#include "host/export_dir.h"
#include "host/library.h"
#include "platform/log_capture.h"
#include "platform/property_store.h"
#include "platform/vendor_data_dir.h"

namespace camhost {

using nlohmann::json;

namespace {

std::string wait_text(uint32_t delay)
{
	return delay ? ", wait " + std::to_string(delay) : "";
}

std::string clock_text(int32_t hz)
{
	if (hz == 0)
		return "off";
	if (hz % 1000000 == 0)
		return "at " + std::to_string(hz / 1000000) + " MHz";
	return "at " + std::to_string(hz) + " Hz";
}

/* "supply 2 on, wait 1", "clock 0 at 24 MHz, wait 10", "line 6 high, wait 5". */
std::string power_step_text(const power_step_t &step, bool up)
{
	const std::string index = std::to_string(step.index);
	std::string text;
	switch (step.kind) {
	case POWER_CLOCK:
		text = "clock " + index + " " + clock_text(step.value);
		break;
	case POWER_LINE:
		text = "line " + index + " " +
		       (step.value == kLineLow	  ? std::string("low")
			: step.value == kLineHigh ? std::string("high")
						  : "level " + std::to_string(step.value));
		break;
	case POWER_SUPPLY:
		text = "supply " + index + (up ? " on" : " off");
		break;
	default:
		text = "step kind " + std::to_string(step.kind) + " index " + index + " value " +
		       std::to_string(step.value);
		break;
	}
	return text + wait_text(step.delay);
}

json power_sequence(const power_step_t *steps, uint32_t count, bool up, const char *which)
{
	if (count > kPowerStepsRoom)
		throw input_error(std::string("descriptor ") + which + " count " +
				  std::to_string(count) + " exceeds its room of " +
				  std::to_string(kPowerStepsRoom));
	json trace = json::array();
	for (uint32_t i = 0; i < count; i++)
		trace.push_back(power_step_text(steps[i], up));
	return trace;
}

std::string hex(uint32_t value, int digits)
{
	char text[32];
	snprintf(text, sizeof(text), "0x%0*" PRIx32, digits, value);
	return text;
}

} // namespace

file_image::file_image(const std::string &path)
	: path_(path), name_("image " + path), size_(regular_file_size(path, name_))
{}

std::vector<uint8_t> file_image::read_inside(uint64_t address, uint32_t length) const
{
	return read_file_range(path_, name_, address, length);
}

void read_trace::map(uint32_t index, const eeprom_map_t &map)
{
	trace_.push_back("map " + std::to_string(index) + " at bus address " +
			 hex(map.slave_addr, 2));
}

void read_trace::write(const reg_setting_t &r)
{
	trace_.push_back(std::string("write ") + hex(r.value, 2) + " to " + hex(r.address, 4) +
			 " (" + std::to_string(r.address_width) + "-byte address)" +
			 wait_text(r.delay) + " (no effect on the image)");
}

void read_trace::read(const reg_setting_t &r)
{
	trace_.push_back("read " + std::to_string(r.value) + " bytes from " + hex(r.address, 4) +
			 " (" + std::to_string(r.address_width) + "-byte address, " +
			 std::to_string(r.value_width) + "-byte items)" + wait_text(r.delay));
}

namespace {

/*
 * A record's grid, summarised as check's report summarises a grid
 * (write_grid_summary, camhost/check/image_check.h), as a tree: the
 * record's gains may be NaN or infinite, which --json shows as text.
 */
template <typename T> json grid_summary(std::span<const T> points)
{
	const grid_stats<T> s = grid_stats_of(points);
	return { { "min", s.min },
		 { "min_at", { { "row", s.min_row }, { "column", s.min_column } } },
		 { "max", s.max },
		 { "centre", s.centre },
		 { "corners", s.corners },
		 { "falloff", s.falloff } };
}

json calib_items(const calib_items_t &c)
{
	return { { "is_insensor", c.is_insensor }, { "is_afc", c.is_afc }, { "is_wbc", c.is_wbc },
		 { "is_lsc", c.is_lsc },	   { "is_dpc", c.is_dpc }, { "is_ois", c.is_ois },
		 { "is_dual", c.is_dual } };
}

json white_balance(const wb_calib_t &wb)
{
	bool copies_equal = true;
	for (unsigned i = 1; i < kWbRatioCopies; i++)
		copies_equal = copies_equal && wb.r_over_gr[i] == wb.r_over_gr[0] &&
			       wb.b_over_gr[i] == wb.b_over_gr[0];
	return { { "r_over_gr", wb.r_over_gr[0] },
		 { "b_over_gr", wb.b_over_gr[0] },
		 { "gr_over_gb", wb.gr_over_gb },
		 { "copies_equal", copies_equal } };
}

json af_codes(const af_calib_t &af)
{
	auto code = [](int16_t v) { return static_cast<uint16_t>(v); };
	return { { "macro_dac", code(af.macro_dac) },
		 { "infinity_dac", code(af.infinity_dac) },
		 { "starting_dac", code(af.starting_dac) },
		 { "calibrated", code(af.macro_dac) != 0xffff } };
}

std::vector<double> as_doubles(std::span<const float> values)
{
	return std::vector<double>(values.begin(), values.end());
}

json lens_shading(const eeprom_ctrl_t &ctrl)
{
	const lsc_table_t &t = ctrl.lsc_tables[0];
	bool identical = true;
	json mesh = json::array();
	for (unsigned k = 0; k < kLscTableCount; k++) {
		mesh.push_back(ctrl.lsc_tables[k].mesh_size);
		identical = identical && memcmp(&ctrl.lsc_tables[k].r_gain, &t.r_gain,
						sizeof(float) * kGridPoints * 4) == 0;
	}
	return { { "mesh_size", mesh },
		 { "tables_identical", identical },
		 { "r", grid_summary(std::span<const float>(t.r_gain)) },
		 { "gr", grid_summary(std::span<const float>(t.gr_gain)) },
		 { "gb", grid_summary(std::span<const float>(t.gb_gain)) },
		 { "b", grid_summary(std::span<const float>(t.b_gain)) } };
}

json pdaf(const eeprom_ctrl_t &ctrl)
{
	const pdaf_gain_t &g = ctrl.pdaf_gain;
	json coefficients = json::array();
	for (unsigned i = 0; i < kPdConversionCoeffs; i++)
		coefficients.push_back(ctrl.pd_conversion_coeff[i]);
	return { { "version", g.version_num },
		 { "width", g.map_width },
		 { "height", g.map_height },
		 { "left", grid_summary(std::span<const uint16_t>(g.left_gain, kGridPoints)) },
		 { "right", grid_summary(std::span<const uint16_t>(g.right_gain, kGridPoints)) },
		 { "coefficients", coefficients },
		 { "best_coefficient", ctrl.pd_conversion_coeff[0] },
		 { "extra", { ctrl.pdaf_extra[0], ctrl.pdaf_extra[1], ctrl.pdaf_extra[2] } } };
}

json dual_aec(const dual_aec_t &d)
{
	return { { "brightness_ratio", d.brightness_ratio },
		 { "ref_master_gain", d.ref_master_gain },
		 { "ref_master_linecount", d.ref_master_linecount },
		 { "ref_aux_gain", d.ref_aux_gain },
		 { "ref_aux_linecount", d.ref_aux_linecount } };
}

char priority_letter(int priority)
{
	static constexpr char kLetters[] = "??VDIWEF";
	return priority >= 0 && priority < 8 ? kLetters[priority] : '?';
}

json log_lines()
{
	json lines = json::array();
	for (size_t i = 0; i < log_capture_count(); i++) {
		const log_capture_line *l = log_capture_line_at(i);
		std::string text = l->text;
		/* logcat shows each line of a message, without the trailing newlines. */
		while (!text.empty() && text.back() == '\n')
			text.pop_back();
		size_t start = 0;
		do {
			const size_t end = text.find('\n', start);
			lines.push_back(threadtime_line(
				l->realtime_ns, l->pid, l->tid, l->priority, l->tag,
				text.substr(start, end == std::string::npos ? end : end - start)));
			start = end == std::string::npos ? end : end + 1;
		} while (start != std::string::npos);
	}
	return lines;
}

/* Each vendor file the library opened, once, with its size on disk now. */
json exports()
{
	std::map<std::string, json> by_path;
	json list = json::array();
	for (size_t i = 0; i < vendor_data_open_count(); i++) {
		const vendor_data_open *o = vendor_data_open_at(i);
		json &entry = by_path[o->requested];
		if (entry.is_null())
			entry = { { "path", o->requested },
				  { "file", o->mapped },
				  { "opens", 0 },
				  { "failed_opens", 0 },
				  { "mode", o->mode } };
		entry[o->opened ? "opens" : "failed_opens"] =
			entry[o->opened ? "opens" : "failed_opens"].get<int>() + 1;
	}
	for (auto &[path, entry] : by_path) {
		(void)path;
		std::error_code ec;
		const auto size = std::filesystem::file_size(entry["file"].get<std::string>(), ec);
		entry["bytes"] = ec ? json(nullptr) : json(size);
		list.push_back(entry);
	}
	return list;
}

/* The grids as the PNG and CSV files show them, with their colour scales. */
std::vector<heatmap> heatmaps(const eeprom_ctrl_t &ctrl, bool with_pdaf, bool shared_scale)
{
	const lsc_table_t &t = ctrl.lsc_tables[0];
	std::vector<heatmap> maps = {
		{ "lsc_r", "LSC R, TABLE 0", as_doubles(t.r_gain), 0, 0 },
		{ "lsc_gr", "LSC GR, TABLE 0", as_doubles(t.gr_gain), 0, 0 },
		{ "lsc_gb", "LSC GB, TABLE 0", as_doubles(t.gb_gain), 0, 0 },
		{ "lsc_b", "LSC B, TABLE 0", as_doubles(t.b_gain), 0, 0 },
	};
	if (with_pdaf) {
		const pdaf_gain_t &g = ctrl.pdaf_gain;
		maps.push_back({ "pdaf_left", "PDAF LEFT GAIN",
				 std::vector<double>(g.left_gain, g.left_gain + kGridPoints), 0,
				 0 });
		maps.push_back({ "pdaf_right", "PDAF RIGHT GAIN",
				 std::vector<double>(g.right_gain, g.right_gain + kGridPoints), 0,
				 0 });
	}
	for (heatmap &m : maps) {
		const auto [lo, hi] = std::minmax_element(m.values.begin(), m.values.end());
		m.low = *lo;
		m.high = *hi;
	}
	if (shared_scale) {
		/* One scale for the four LSC channels, one for the two PDAF maps. */
		auto share = [&](size_t first, size_t count) {
			double lo = maps[first].low, hi = maps[first].high;
			for (size_t k = first; k < first + count; k++) {
				lo = std::min(lo, maps[k].low);
				hi = std::max(hi, maps[k].high);
			}
			for (size_t k = first; k < first + count; k++) {
				maps[k].low = lo;
				maps[k].high = hi;
			}
		};
		share(0, 4);
		if (with_pdaf)
			share(4, 2);
		/* The picture says so: its colours compare with its group's. */
		for (heatmap &m : maps)
			m.title += ", SHARED SCALE";
	}
	return maps;
}

json write_heatmaps(const std::string &dir, const std::vector<heatmap> &maps, bool shared_scale)
{
	std::error_code ec;
	std::filesystem::create_directories(dir, ec);
	if (ec)
		throw input_error("--png: cannot create " + dir + ": " + ec.message());
	json written = json::array();
	for (const heatmap &m : maps) {
		const std::string png = (std::filesystem::path(dir) / (m.stem + ".png")).string();
		const std::string csv = (std::filesystem::path(dir) / (m.stem + ".csv")).string();
		write_heatmap_png(png, m);
		write_heatmap_csv(csv, m);
		written.push_back({ { "file", png },
				    { "csv", csv },
				    { "title", m.title },
				    { "width", kHeatmapWidth },
				    { "height", kHeatmapHeight },
				    { "scale", shared_scale ? "shared" : "own" },
				    { "scale_min", m.low },
				    { "scale_max", m.high } });
	}
	return written;
}

/* Refused here rather than cut or dropped by the property store later. */
void check_properties(const run_options &options)
{
	if (options.properties.size() > kPropertyStoreRoom)
		throw input_error("--prop: " + std::to_string(options.properties.size()) +
				  " properties given; the property store holds " +
				  std::to_string(kPropertyStoreRoom));
	for (const auto &[key, value] : options.properties) {
		if (key.size() >= kPropertyKeyBytes)
			throw input_error("--prop " + key + ": the key has " +
					  std::to_string(key.size()) +
					  " characters; a property key holds at most " +
					  std::to_string(kPropertyKeyBytes - 1));
		if (value.size() >= kPropertyValueBytes)
			throw input_error("--prop " + key + ": the value has " +
					  std::to_string(value.size()) +
					  " characters; a property value holds at most " +
					  std::to_string(kPropertyValueBytes - 1));
	}
}

void set_properties(const run_options &options)
{
	for (const auto &[key, value] : options.properties)
		if (property_store_set(key.c_str(), value.c_str()) != 0)
			throw input_error("--prop " + key +
					  ": key too long or too many properties");
}

/*
 * A folder that can be used or created: an existing folder, or a path whose
 * nearest existing ancestor is a folder. Nothing is created here.
 */
void check_output_dir(const std::string &dir, const char *option)
{
	if (dir.empty())
		throw input_error(std::string(option) + ": empty folder name");
	std::filesystem::path at = std::filesystem::path(dir).lexically_normal();
	for (;;) {
		struct stat st {
		};
		if (stat(at.c_str(), &st) == 0) {
			if (!S_ISDIR(st.st_mode))
				throw input_error(std::string(option) + ": cannot use " + dir +
						  ": " + at.string() + " is not a folder");
			if (access(at.c_str(), W_OK | X_OK) != 0)
				throw input_error(std::string(option) + ": cannot use " + dir +
						  ": " + system_reason(errno));
			return;
		}
		/* ENOTDIR: a file on the way, named when the walk reaches it. */
		if (errno != ENOENT && errno != ENOTDIR)
			throw input_error(std::string(option) + ": cannot use " + dir + ": " +
					  system_reason(errno));
		const std::filesystem::path parent = at.parent_path();
		if (parent.empty() || parent == at)
			at = ".";
		else
			at = parent;
	}
}

std::string prepare_export_dir(const std::string &dir)
{
	std::error_code ec;
	std::filesystem::create_directories(dir, ec);
	if (ec || !std::filesystem::is_directory(dir, ec))
		throw input_error("--export-dir: cannot create " + dir +
				  (ec ? ": " + ec.message() : ""));
	const std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
	if (ec)
		throw input_error("--export-dir: cannot resolve " + dir);
	return absolute.lexically_normal().string();
}

/* Whether the OTP block of that name passed its flag and checksum in the image. */
bool block_valid(const json &report, const char *name)
{
	if (!report.contains("blocks"))
		return false;
	for (const json &b : report["blocks"])
		if (b["name"] == name)
			return b["status"] == "valid";
	return false;
}

} // namespace

std::string threadtime_line(long long realtime_ns, int pid, int tid, int priority,
			    const std::string &tag, const std::string &text)
{
	const time_t seconds = static_cast<time_t>(realtime_ns / 1000000000);
	const int millis = static_cast<int>(realtime_ns % 1000000000 / 1000000);
	tm local{};
	localtime_r(&seconds, &local);
	char head[64];
	snprintf(head, sizeof(head), "%02d-%02d %02d:%02d:%02d.%03d %5d %5d %c ", local.tm_mon + 1,
		 local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis, pid, tid,
		 priority_letter(priority));
	return head + tag + ": " + text;
}

namespace {

/* What the steps of one run share, in the order they fill it. */
struct run_state {
	const run_options &options;
	const module_desc &module;
	json report;
	std::unique_ptr<sensor_host::eeprom_image> image;
	std::string actuator_name;
	std::string library_file;
	std::optional<loaded_actuator> actuator;
	std::optional<sensor_host::library> library;
	const eeprom_lib_desc_t *desc = nullptr;
	std::vector<uint8_t> otp;
	std::unique_ptr<eeprom_ctrl_t> ctrl;
	json tuning_before;
	json adjustment;

	explicit run_state(const run_options &o)
		: options(o), module(*o.module),
		  report({ { "module", module.name }, { "kind", module.layout->title } })
	{}
};

void open_image(run_state &run)
{
	const run_options &options = run.options;
	if (options.image_file) {
		run.image = std::make_unique<file_image>(*options.image_file);
		run.report["image"] = { { "source", "file" },
					{ "path", *options.image_file },
					{ "bytes", run.image->size() } };
	} else {
		run.image = std::make_unique<sensor_host::memory_image>(sample_image(run.module),
									"the built-in sample");
		run.report["image"] = { { "source", "built-in sample" },
					{ "bytes", run.image->size() } };
	}
}

/*
 * Every input is checked before anything is created or any library code
 * runs: a refused run leaves no folder and no export behind.
 */
void validate_inputs(run_state &run)
{
	const run_options &options = run.options;
	const module_desc &module = run.module;
	open_image(run);
	/* The module's read map, known without loading the library. */
	run.image->require(0, module.layout->image_bytes);
	check_properties(options);
	check_output_dir(options.export_dir, "--export-dir");
	if (options.png_dir)
		check_output_dir(*options.png_dir, "--png");
	run.actuator_name = options.actuator.value_or(
		module.default_actuator ? module.default_actuator : "none");
	run.library_file = sensor_host::eeprom_library_file(options.lib_dir, module.name);
	run.report["library"] = run.library_file;
	const std::string problem = elf_load_problem(run.library_file);
	if (!problem.empty())
		throw input_error("cannot load " + run.library_file + ": " + problem);
	if (run.actuator_name != "none") {
		const std::string actuator_lib =
			actuator_library(options.lib_dir, run.actuator_name);
		const std::string unloadable = elf_load_problem(actuator_lib);
		if (!unloadable.empty())
			throw input_error("cannot load actuator library " + actuator_lib + ": " +
					  unloadable);
	}
}

/* Properties first: the rear libraries resolve their log level from them. */
void apply_properties(run_state &run)
{
	set_properties(run.options);
	json props = json::object();
	for (const auto &[key, value] : run.options.properties)
		props[key] = value;
	run.report["properties"] = props;
}

/* The actuator table, then the EEPROM library and its descriptor; the host never unloads them. */
void load_libraries(run_state &run)
{
	if (run.actuator_name != "none")
		run.actuator = load_actuator(run.options.lib_dir, run.actuator_name);
	run.library.emplace(sensor_host::load_library(run.library_file));
	run.library->keep_loaded();
	run.desc = sensor_host::open_descriptor(*run.library, run.module.name);
}

void power_up(run_state &run)
{
	run.report["power_up"] = power_sequence(run.desc->power_up_sequence,
						run.desc->power_up_count, true, "power_up_count");
}

void read_eeprom(run_state &run)
{
	json reads = json::array();
	read_trace trace(reads);
	run.otp = sensor_host::perform_reads(*run.desc, *run.image, trace);
	run.report["read"] = reads;
}

void power_down(run_state &run)
{
	run.report["power_down"] = power_sequence(run.desc->power_down_sequence,
						  run.desc->power_down_count, false,
						  "power_down_count");
}

/* The independent decoder's verdict on each block of what was read. */
void check_blocks(run_state &run)
{
	run.report["otp_bytes"] = run.otp.size();
	if (run.otp.size() < run.module.layout->image_bytes)
		return;
	json blocks = json::array();
	for (const layout_block &b : run.module.layout->blocks) {
		const block_state state = read_block_state(run.otp, b.bytes);
		blocks.push_back({ { "name", b.name },
				   { "status", block_status_name(status_of(state)) },
				   { "checksum_stored", state.stored_checksum },
				   { "checksum_expected", state.computed_checksum } });
	}
	run.report["blocks"] = blocks;
}

void redirect_exports(run_state &run)
{
	const std::string export_dir = prepare_export_dir(run.options.export_dir);
	sensor_host::redirect_exports(export_dir);
	run.report["export_dir"] = export_dir;
}

/* The control record as the host hands it over, and the actuator tuning before the calls. */
void hand_over_records(run_state &run)
{
	run.ctrl = sensor_host::make_record(run.otp,
					    run.actuator ? run.actuator->table.get() : nullptr);
	run.tuning_before = run.actuator ? describe_tuning(run.actuator->table->tuning)
					 : json(nullptr);
}

/* Only the calls' own lines and opens are reported. */
void call_entries(run_state &run)
{
	log_capture_clear();
	vendor_data_clear_opens();
	const sensor_host::call_result called =
		sensor_host::call_entries(*run.desc, run.ctrl.get());
	run.adjustment = { { "called", called.adjusted } };
	if (called.adjusted)
		run.adjustment["result"] = called.adjustment;
}

/* The identity as the OTP stores it, for a family whose library keeps none. */
json stored_identity(const family_layout &layout, std::span<const uint8_t> otp)
{
	const layout_field *fields[4];
	const char *const names[4] = { "module_id", "year", "month", "day" };
	for (size_t i = 0; i < 4; i++) {
		fields[i] = find_layout_field(layout.fields, "identity", names[i]);
		if (otp.size() < fields[i]->offset ||
		    otp.size() - fields[i]->offset < field_extent(*fields[i]))
			return { { "source",
				   "OTP module information: the read map gave too few bytes" } };
	}
	const auto stored = [&](size_t i) {
		return static_cast<uint8_t>(stored_value(otp, *fields[i]));
	};
	return { { "source", std::string("OTP module information (the ") + layout.title +
				     " library keeps none)" },
		 { "module_id", stored(0) },
		 { "date", date_text(stored(1), stored(2), stored(3)) } };
}

void report_identity(run_state &run)
{
	json &identity = run.report["identity"];
	if (!run.module.layout->exports_module_info) {
		identity = stored_identity(*run.module.layout, run.otp);
	} else if (const auto *info = static_cast<const module_identity_t *>(
			   run.library->symbol(sensor_host::kModuleInfoSymbol))) {
		identity = { { "source", "module_info_t" },
			     { "module_id", info->module_id },
			     { "date", date_text(info->year, info->month, info->day) } };
	} else {
		identity = { { "source", "module_info_t missing from the library" } };
	}
}

/*
 * "written": whether the library filled the section. A block that failed
 * leaves the record as it was (zeros here), which are not calibration
 * values. The library loads once per run, so its validity flags speak of
 * this image; PDAF has no flag and follows its block.
 */
void report_calibration(run_state &run)
{
	json &report = run.report;
	const eeprom_ctrl_t &ctrl = *run.ctrl;
	const calib_items_t &items = ctrl.calib_items;
	report["calib_items"] = calib_items(items);
	for (const layout_block &b : run.module.layout->blocks) {
		switch (b.fills) {
		case calib_record::none:
			break;
		case calib_record::white_balance:
			report["white_balance"] = white_balance(ctrl.wb_calib);
			report["white_balance"]["written"] = items.is_wbc != 0;
			break;
		case calib_record::lens_shading:
			report["lens_shading"] = lens_shading(ctrl);
			report["lens_shading"]["written"] = items.is_lsc != 0;
			break;
		case calib_record::af:
			report["af"] = af_codes(ctrl.af_calib);
			report["af"]["written"] = items.is_afc != 0;
			break;
		case calib_record::pdaf:
			report["pdaf"] = pdaf(ctrl);
			report["pdaf"]["written"] = block_valid(report, b.name);
			break;
		case calib_record::dual_aec:
			report["dual_aec"] = dual_aec(ctrl.dual_aec);
			report["dual_aec"]["written"] = items.is_dual != 0;
			break;
		}
	}
}

void report_actuator(run_state &run)
{
	if (!run.actuator) {
		run.report["actuator"] = { { "name", nullptr }, { "adjustment", run.adjustment } };
		return;
	}
	const loaded_actuator &a = *run.actuator;
	run.report["actuator"] = { { "name", a.name },
				   { "library", a.library },
				   { "layout", a.name_field },
				   { "before", run.tuning_before },
				   { "after", describe_tuning(a.table->tuning) },
				   { "adjustment", run.adjustment } };
}

void collect_exports_and_log(run_state &run)
{
	run.report["exports"] = exports();
	run.report["log"] = { { "lines", log_lines() }, { "dropped", log_capture_dropped() } };
}

void draw_heatmaps(run_state &run)
{
	if (!run.options.png_dir)
		return;
	const bool shared = run.options.png_scale_shared;
	run.report["png"] = write_heatmaps(
		*run.options.png_dir,
		heatmaps(*run.ctrl, family_fills(*run.module.layout, calib_record::pdaf), shared),
		shared);
}

} // namespace

json run_module(const run_options &options)
{
	return host_input([&] {
		run_state run(options);
		validate_inputs(run);
		apply_properties(run);
		load_libraries(run);
		power_up(run);
		read_eeprom(run);
		power_down(run);
		check_blocks(run);
		redirect_exports(run);
		hand_over_records(run);
		call_entries(run);
		report_identity(run);
		report_calibration(run);
		report_actuator(run);
		collect_exports_and_log(run);
		draw_heatmaps(run);
		return std::move(run.report);
	});
}

} // namespace camhost
