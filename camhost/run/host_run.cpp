// SPDX-License-Identifier: Apache-2.0
/*
 * camhost run: the host's side of one EEPROM library, step by step, and
 * the report of each step.
 */
#include "camhost/run/host_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <span>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "camhost/check/image_check.h"
#include "camhost/image/samples.h"
#include "camhost/io/elf_check.h"
#include "camhost/io/file_io.h"
#include "camhost/io/heatmap.h"
#include "camhost/io/input_error.h"
#include "camhost/run/actuator_tables.h"
#include "frame/eeprom_ctrl.h"
#include "frame/eeprom_lib_desc.h"
#include "host/calls.h"
#include "host/export_dir.h"
#include "host/library.h"
#include "host/read_map.h"
#include "model/codec.h"
#include "model/grid_stats.h"
#include "model/quantities.h"
#include "platform/log_capture.h"
#include "platform/property_store.h"
#include "platform/vendor_data_dir.h"

namespace camhost {

using nlohmann::json;

namespace {

std::string wait_text(uint32_t delay)
{
	return delay ? fmt::format(", wait {}", delay) : "";
}

std::string clock_text(int32_t hz)
{
	if (hz == 0)
		return "off";
	return hz % 1000000 == 0 ? fmt::format("at {} MHz", hz / 1000000)
				 : fmt::format("at {} Hz", hz);
}

/* "supply 2 on", "clock 0 at 24 MHz", "line 6 high": a step without its wait. */
std::string power_step_text(const power_step_t &step, bool up)
{
	switch (step.kind) {
	case POWER_CLOCK:
		return fmt::format("clock {} {}", step.index, clock_text(step.value));
	case POWER_LINE:
		return fmt::format("line {} {}", step.index,
				   step.value == kLineLow    ? "low"
				   : step.value == kLineHigh ? "high"
							     : fmt::format("level {}", step.value));
	case POWER_SUPPLY:
		return fmt::format("supply {} {}", step.index, up ? "on" : "off");
	}
	return fmt::format("step kind {} index {} value {}", step.kind, step.index, step.value);
}

json power_sequence(const eeprom_lib_desc_t &desc, bool up)
{
	const power_step_t *steps = up ? desc.power_up_sequence : desc.power_down_sequence;
	const uint32_t count = up ? desc.power_up_count : desc.power_down_count;
	if (count > kPowerStepsRoom)
		throw input_error(fmt::format("descriptor {} count {} exceeds its room of {}",
					      up ? "power_up_count" : "power_down_count", count,
					      kPowerStepsRoom));
	json trace = json::array();
	for (uint32_t i = 0; i < count; i++)
		trace.push_back(power_step_text(steps[i], up) + wait_text(steps[i].delay));
	return trace;
}

/*
 * An EEPROM image in a file, of which only the bytes a read asks for are
 * read; bytes already in memory (the built-in sample) are a memory_image.
 */
class file_image : public sensor_host::eeprom_image
{
public:
	explicit file_image(const std::string &path)
		: path_(path), name_("image " + path), size_(regular_file_size(path, name_))
	{}

	uint64_t size() const override { return size_; }
	const std::string &name() const override { return name_; }

private:
	std::vector<uint8_t> read_inside(uint64_t address, uint32_t length) const override
	{
		return read_file_range(path_, name_, address, length);
	}

	std::string path_, name_;
	uint64_t size_;
};

/* The steps of the host's read, as the report's "read" list shows them. */
class read_trace : public sensor_host::read_observer
{
public:
	json steps = json::array();

	void map(uint32_t index, const eeprom_map_t &map) override
	{
		steps.push_back(
			fmt::format("map {} at bus address 0x{:02x}", index, map.slave_addr));
	}
	void write(const reg_setting_t &r) override
	{
		steps.push_back(fmt::format("write 0x{:02x} to 0x{:04x} ({}-byte address){} (no "
					    "effect on the image)",
					    r.value, r.address, r.address_width,
					    wait_text(r.delay)));
	}
	void read(const reg_setting_t &r) override
	{
		steps.push_back(fmt::format("read {} bytes from 0x{:04x} ({}-byte address, {}-byte "
					    "items){}",
					    r.value, r.address, r.address_width, r.value_width,
					    wait_text(r.delay)));
	}
};

/*
 * A record's grid, summarised as check's report summarises a grid
 * (put_grid_summary, camhost/check/image_check.h), as a tree: the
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

json white_balance(const wb_calib_t &wb)
{
	const auto all_equal = [](const float *copies) {
		return std::all_of(copies + 1, copies + kWbRatioCopies,
				   [&](float v) { return v == copies[0]; });
	};
	return { { "r_over_gr", wb.r_over_gr[0] },
		 { "b_over_gr", wb.b_over_gr[0] },
		 { "gr_over_gb", wb.gr_over_gb },
		 { "copies_equal", all_equal(wb.r_over_gr) && all_equal(wb.b_over_gr) } };
}

json af_codes(const af_calib_t &af)
{
	auto code = [](int16_t v) { return static_cast<uint16_t>(v); };
	return { { "macro_dac", code(af.macro_dac) },
		 { "infinity_dac", code(af.infinity_dac) },
		 { "starting_dac", code(af.starting_dac) },
		 { "calibrated", code(af.macro_dac) != 0xffff } };
}

json lens_shading(const eeprom_ctrl_t &ctrl)
{
	const lsc_table_t &t = ctrl.lsc_tables[0];
	bool identical = true;
	json mesh = json::array();
	for (const lsc_table_t &k : ctrl.lsc_tables) {
		mesh.push_back(k.mesh_size);
		identical = identical &&
			    memcmp(&k.r_gain, &t.r_gain, sizeof(float) * kGridPoints * 4) == 0;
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
	const int16_t *coefficients = ctrl.pd_conversion_coeff;
	return { { "version", g.version_num },
		 { "width", g.map_width },
		 { "height", g.map_height },
		 { "left", grid_summary(std::span<const uint16_t>(g.left_gain, kGridPoints)) },
		 { "right", grid_summary(std::span<const uint16_t>(g.right_gain, kGridPoints)) },
		 { "coefficients",
		   std::vector<int16_t>(coefficients, coefficients + kPdConversionCoeffs) },
		 { "best_coefficient", coefficients[0] },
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

/* logcat's threadtime form: "MM-DD HH:MM:SS.mmm  PID  TID P tag: text". */
std::string threadtime_line(const log_capture_line &l, std::string_view text)
{
	static constexpr char kLetters[] = "??VDIWEF";
	const time_t seconds = static_cast<time_t>(l.realtime_ns / 1000000000);
	const int millis = static_cast<int>(l.realtime_ns % 1000000000 / 1000000);
	tm local{};
	localtime_r(&seconds, &local);
	return fmt::format("{:02}-{:02} {:02}:{:02}:{:02}.{:03} {:5} {:5} {} {}: {}",
			   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
			   local.tm_sec, millis, l.pid, l.tid,
			   l.priority >= 0 && l.priority < 8 ? kLetters[l.priority] : '?', l.tag,
			   text);
}

json log_lines()
{
	json lines = json::array();
	for (size_t i = 0; i < log_capture_count(); i++) {
		const log_capture_line &l = *log_capture_line_at(i);
		std::string_view text = l.text;
		/* logcat shows each line of a message, without the trailing newlines. */
		while (!text.empty() && text.back() == '\n')
			text.remove_suffix(1);
		for (size_t start = 0;;) {
			const size_t end = text.find('\n', start);
			lines.push_back(threadtime_line(l, text.substr(start, end - start)));
			if (end == std::string_view::npos)
				break;
			start = end + 1;
		}
	}
	return lines;
}

/* Each vendor file the library opened, once, with its size on disk now. */
json exports()
{
	json by_path = json::object(); /* in the order of the paths */
	for (size_t i = 0; i < vendor_data_open_count(); i++) {
		const vendor_data_open *o = vendor_data_open_at(i);
		json &entry = by_path[o->requested];
		if (entry.is_null())
			entry = { { "path", o->requested },
				  { "file", o->mapped },
				  { "opens", 0 },
				  { "failed_opens", 0 },
				  { "mode", o->mode } };
		json &count = entry[o->opened ? "opens" : "failed_opens"];
		count = count.get<int>() + 1;
	}
	json list = json::array();
	for (json &entry : by_path) {
		std::error_code ec;
		const auto size = std::filesystem::file_size(entry["file"].get<std::string>(), ec);
		entry["bytes"] = ec ? json(nullptr) : json(size);
		list.push_back(entry);
	}
	return list;
}

template <typename T> heatmap heatmap_of(const char *stem, const char *title, const T *values)
{
	heatmap m{ stem, title, std::vector<double>(values, values + kGridPoints), 0, 0 };
	const auto [lo, hi] = std::minmax_element(m.values.begin(), m.values.end());
	m.low = *lo;
	m.high = *hi;
	return m;
}

/* One colour scale for a group of maps; the picture says so, as its colours compare with its group's. */
void share_scale(std::span<heatmap> group)
{
	double lo = group[0].low, hi = group[0].high;
	for (const heatmap &m : group) {
		lo = std::min(lo, m.low);
		hi = std::max(hi, m.high);
	}
	for (heatmap &m : group) {
		m.low = lo;
		m.high = hi;
		m.title += ", SHARED SCALE";
	}
}

/*
 * The grids as PNG and CSV files, each with its own colour scale or, shared,
 * one for the four LSC channels and one for the two PDAF maps.
 */
json write_heatmaps(const std::string &dir, const eeprom_ctrl_t &ctrl, bool with_pdaf,
		    bool shared_scale)
{
	const lsc_table_t &t = ctrl.lsc_tables[0];
	std::vector<heatmap> maps = { heatmap_of("lsc_r", "LSC R, TABLE 0", t.r_gain),
				      heatmap_of("lsc_gr", "LSC GR, TABLE 0", t.gr_gain),
				      heatmap_of("lsc_gb", "LSC GB, TABLE 0", t.gb_gain),
				      heatmap_of("lsc_b", "LSC B, TABLE 0", t.b_gain) };
	if (with_pdaf) {
		maps.push_back(heatmap_of("pdaf_left", "PDAF LEFT GAIN", ctrl.pdaf_gain.left_gain));
		maps.push_back(
			heatmap_of("pdaf_right", "PDAF RIGHT GAIN", ctrl.pdaf_gain.right_gain));
	}
	if (shared_scale) {
		share_scale(std::span(maps).first(4));
		if (with_pdaf)
			share_scale(std::span(maps).subspan(4));
	}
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
		throw input_error(
			fmt::format("--prop: {} properties given; the property store holds {}",
				    options.properties.size(), kPropertyStoreRoom));
	for (const auto &[key, value] : options.properties) {
		if (key.size() >= kPropertyKeyBytes)
			throw input_error(fmt::format("--prop {}: the key has {} characters; a "
						      "property key holds at most {}",
						      key, key.size(), kPropertyKeyBytes - 1));
		if (value.size() >= kPropertyValueBytes)
			throw input_error(fmt::format("--prop {}: the value has {} characters; a "
						      "property value holds at most {}",
						      key, value.size(), kPropertyValueBytes - 1));
	}
}

/*
 * A folder that can be used or created: an existing folder, or a path whose
 * nearest existing ancestor is a folder. Nothing is created here.
 */
void check_output_dir(const std::string &dir, const char *option)
{
	if (dir.empty())
		throw input_error(std::string(option) + ": empty folder name");
	const std::string cannot = std::string(option) + ": cannot use " + dir + ": ";
	std::filesystem::path at = std::filesystem::path(dir).lexically_normal();
	for (;;) {
		struct stat st {
		};
		if (stat(at.c_str(), &st) == 0) {
			if (!S_ISDIR(st.st_mode))
				throw input_error(cannot + at.string() + " is not a folder");
			if (access(at.c_str(), W_OK | X_OK) != 0)
				throw input_error(cannot + system_reason(errno));
			return;
		}
		/* ENOTDIR: a file on the way, named when the walk reaches it. */
		if (errno != ENOENT && errno != ENOTDIR)
			throw input_error(cannot + system_reason(errno));
		const std::filesystem::path parent = at.parent_path();
		at = parent.empty() || parent == at ? "." : parent;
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

	explicit run_state(const run_options &o)
		: options(o), module(*o.module),
		  report({ { "module", module.name }, { "kind", module.layout->title } })
	{}
};

/*
 * Every input is checked before anything is created or any library code
 * runs: a refused run leaves no folder and no export behind.
 */
void validate_inputs(run_state &run)
{
	const run_options &options = run.options;
	if (const auto &file = options.image_file) {
		run.image = std::make_unique<file_image>(*file);
		run.report["image"] = { { "source", "file" },
					{ "path", *file },
					{ "bytes", run.image->size() } };
	} else {
		run.image = std::make_unique<sensor_host::memory_image>(sample_image(run.module),
									"the built-in sample");
		run.report["image"] = { { "source", "built-in sample" },
					{ "bytes", run.image->size() } };
	}
	/* The module's read map, known without loading the library. */
	run.image->require(0, run.module.layout->image_bytes);
	check_properties(options);
	check_output_dir(options.export_dir, "--export-dir");
	if (options.png_dir)
		check_output_dir(*options.png_dir, "--png");
	run.actuator_name = options.actuator.value_or(
		run.module.default_actuator ? run.module.default_actuator : "none");
	run.library_file = sensor_host::eeprom_library_file(options.lib_dir, run.module.name);
	run.report["library"] = run.library_file;
	const std::string problem = elf_load_problem(run.library_file);
	if (!problem.empty())
		throw input_error("cannot load " + run.library_file + ": " + problem);
	if (run.actuator_name != "none")
		actuator_library(options.lib_dir, run.actuator_name);
}

/* Properties first: the rear libraries resolve their log level from them. */
void apply_properties(run_state &run)
{
	json &props = run.report["properties"] = json::object();
	for (const auto &[key, value] : run.options.properties) {
		if (property_store_set(key.c_str(), value.c_str()) != 0)
			throw input_error("--prop " + key +
					  ": key too long or too many properties");
		props[key] = value;
	}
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

/* The identity as the OTP stores it, for a family whose library keeps none. */
json stored_identity(const family_layout &layout, std::span<const uint8_t> otp)
{
	uint8_t stored[4];
	const char *const names[4] = { "module_id", "year", "month", "day" };
	for (size_t i = 0; i < 4; i++) {
		const layout_field &f = field_named(layout, "identity", names[i]);
		if (otp.size() < f.offset || otp.size() - f.offset < field_extent(f))
			return { { "source",
				   "OTP module information: the read map gave too few bytes" } };
		stored[i] = static_cast<uint8_t>(stored_value(otp, f));
	}
	return { { "source", std::string("OTP module information (the ") + layout.title +
				     " library keeps none)" },
		 { "module_id", stored[0] },
		 { "date", date_text(stored[1], stored[2], stored[3]) } };
}

json identity(const run_state &run)
{
	if (!run.module.layout->exports_module_info)
		return stored_identity(*run.module.layout, run.otp);
	const auto *info = static_cast<const module_identity_t *>(
		run.library->symbol(sensor_host::kModuleInfoSymbol));
	if (!info)
		return { { "source", "module_info_t missing from the library" } };
	return { { "source", "module_info_t" },
		 { "module_id", info->module_id },
		 { "date", date_text(info->year, info->month, info->day) } };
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
	report["calib_items"] = { { "is_insensor", items.is_insensor }, { "is_afc", items.is_afc },
				  { "is_wbc", items.is_wbc },		{ "is_lsc", items.is_lsc },
				  { "is_dpc", items.is_dpc },		{ "is_ois", items.is_ois },
				  { "is_dual", items.is_dual } };
	const auto section = [&](const char *key, json values, bool written) {
		values["written"] = written;
		report[key] = std::move(values);
	};
	for (const layout_block &b : run.module.layout->blocks) {
		switch (b.fills) {
		case calib_record::none:
			break;
		case calib_record::white_balance:
			section("white_balance", white_balance(ctrl.wb_calib), items.is_wbc != 0);
			break;
		case calib_record::lens_shading:
			section("lens_shading", lens_shading(ctrl), items.is_lsc != 0);
			break;
		case calib_record::af:
			section("af", af_codes(ctrl.af_calib), items.is_afc != 0);
			break;
		case calib_record::pdaf:
			section("pdaf", pdaf(ctrl), block_valid(report, b.name));
			break;
		case calib_record::dual_aec:
			section("dual_aec", dual_aec(ctrl.dual_aec), items.is_dual != 0);
			break;
		}
	}
}

/* The tuning before the calls, the calls, and what they changed in the actuator table. */
void call_entries(run_state &run)
{
	const loaded_actuator *a = run.actuator ? &*run.actuator : nullptr;
	run.ctrl = sensor_host::make_record(run.otp, a ? a->table.get() : nullptr);
	const json before = a ? describe_tuning(a->table->tuning) : json(nullptr);
	/* Only the calls' own lines and opens are reported. */
	log_capture_clear();
	vendor_data_clear_opens();
	const sensor_host::call_result called =
		sensor_host::call_entries(*run.desc, run.ctrl.get());
	json adjustment = { { "called", called.adjusted } };
	if (called.adjusted)
		adjustment["result"] = called.adjustment;
	if (!a)
		run.report["actuator"] = { { "name", nullptr }, { "adjustment", adjustment } };
	else
		run.report["actuator"] = { { "name", a->name },
					   { "library", a->library },
					   { "layout", a->name_field },
					   { "before", before },
					   { "after", describe_tuning(a->table->tuning) },
					   { "adjustment", adjustment } };
}

} // namespace

json run_module(const run_options &options)
{
	return host_input([&] {
		run_state run(options);
		validate_inputs(run);
		apply_properties(run);
		load_libraries(run);
		json &report = run.report;
		report["power_up"] = power_sequence(*run.desc, true);
		read_trace reads;
		run.otp = sensor_host::perform_reads(*run.desc, *run.image, reads);
		report["read"] = std::move(reads.steps);
		report["power_down"] = power_sequence(*run.desc, false);
		check_blocks(run);
		const std::string export_dir = prepare_export_dir(options.export_dir);
		sensor_host::redirect_exports(export_dir);
		report["export_dir"] = export_dir;
		call_entries(run);
		report["identity"] = identity(run);
		report_calibration(run);
		report["exports"] = exports();
		report["log"] = { { "lines", log_lines() }, { "dropped", log_capture_dropped() } };
		if (options.png_dir)
			report["png"] =
				write_heatmaps(*options.png_dir, *run.ctrl,
					       family_fills(*run.module.layout, calib_record::pdaf),
					       options.png_scale_shared);
		return std::move(report);
	});
}

} // namespace camhost
