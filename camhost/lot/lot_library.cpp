// SPDX-License-Identifier: Apache-2.0
/*
 * camhost lot --with-library: the module's plug-in is loaded once, as the
 * host loads it, and its writable state saved. Each checking server forks
 * one long-lived worker, which runs dump after dump, first writing back
 * the plug-in's .data and .bss, the actuator table and the log store, so
 * that the validity flags, module_info_t and the cached log level start
 * from their load-time values each time. The worker makes the host's
 * calls (format, items, AF adjustment), compares every record, the
 * exported file and the fitted tuning with what the independent decoder
 * reads from the same OTP bytes, and sends its findings back through a
 * socket as JSON. A worker that crashes or runs past the dump timeout is
 * killed and replaced; nothing of the check (process or folder) outlives
 * camhost.
 */
#include "camhost/lot/lot.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "camhost/run/actuator_tables.h"
#include "camhost/io/elf_check.h"
#include "camhost/check/image_check.h"
#include "camhost/io/input_error.h"
#include "camhost/run/library_state.h"
#include "frame/eeprom_ctrl.h"
#include "frame/eeprom_lib_desc.h"
#include "host/calls.h"
#include "host/export_dir.h"
#include "host/library.h"
#include "host/read_map.h"
#include "model/codec.h"
#include "model/family_maps.h"
#include "model/kind_shim.h"
#include "platform/log_capture.h"
#include "platform/vendor_data_dir.h"

namespace camhost {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

/* A dump whose records differ everywhere would drown the summary. */
constexpr size_t kFindingsPerDump = 20;
constexpr uint16_t kNoAfCode = 0xffff;
constexpr uint16_t kMeshSize = 221;
constexpr unsigned kMaxQvalue = 4096;

class comparison
{
public:
	comparison(const std::string &alter) : alter_(alter) {}

	/*
	 * Exact comparison: floats are compared as the values they hold. The
	 * field's name is only made when it is needed (a difference, or the
	 * test hook), since the tables have thousands of points.
	 */
	template <typename Name>
	void same_at(Name &&name, double library, double decoder)
	{
		if (!alter_.empty() && name() == alter_)
			decoder += 1.0;
		if (!(library == decoder || (std::isnan(library) && std::isnan(decoder))))
			add(name(), text(library), text(decoder));
	}

	void same(const std::string &field, double library, double decoder)
	{
		same_at([&] { return field; }, library, decoder);
	}

	void add(const std::string &field, const std::string &library, const std::string &decoder)
	{
		if (findings_.size() < kFindingsPerDump)
			findings_.push_back({ field, library, decoder });
		else
			dropped_++;
	}

	std::vector<cross_finding> result()
	{
		if (dropped_)
			findings_.push_back({ "(more)", std::to_string(dropped_) + " further differences",
					      "-" });
		return std::move(findings_);
	}

	bool altered(const std::string &field) const { return field == alter_; }

private:
	static std::string text(double v)
	{
		char t[40];
		snprintf(t, sizeof(t), "%.9g", v);
		return t;
	}

	std::string alter_;
	std::vector<cross_finding> findings_;
	size_t dropped_ = 0;
};

bool block_valid(std::span<const uint8_t> otp, module_kind kind, const char *name)
{
	const layout_block *b = find_layout_block(layout_of(kind), name);
	return b && read_block_state(otp, b->bytes).valid();
}

float ratio(std::span<const uint8_t> otp, uint32_t offset)
{
	return static_cast<float>(be16(otp, offset)) * (1.0f / 1024.0f);
}

void compare_white_balance(comparison &c, module_kind kind, std::span<const uint8_t> otp,
			   const wb_calib_t &wb)
{
	const bool valid = block_valid(otp, kind, "awb");
	const bool front = kind == module_kind::front;
	float r = 0, b = 0, gr_over_gb = 0;
	if (valid) {
		r = ratio(otp, front ? front_map::kAwbRGr : rear_map::kAwbRGr);
		b = ratio(otp, front ? front_map::kAwbBGr : rear_map::kAwbBGr);
		const float gb = ratio(otp, front ? front_map::kAwbGbGr : rear_map::kAwbGbGr);
		/* The rear libraries store Gb/Gr itself when byte 88 is not 0. */
		gr_over_gb = !front && otp[rear_map::kAwbGbGrForm] != 0 ? gb : 1.0f / gb;
	}
	for (unsigned k = 0; k < kWbRatioCopies; k++) {
		c.same_at([k] { return "white_balance.r_over_gr[" + std::to_string(k) + "]"; },
			  wb.r_over_gr[k], r);
		c.same_at([k] { return "white_balance.b_over_gr[" + std::to_string(k) + "]"; },
			  wb.b_over_gr[k], b);
	}
	c.same("white_balance.gr_over_gb", wb.gr_over_gb, gr_over_gb);
}

struct af_codes {
	uint16_t macro = kNoAfCode, infinity = kNoAfCode;
};

/* The rear auxiliary library widens the codes by its margins and lens-sag rule. */
af_codes corrected_af(af_codes otp_codes)
{
	const int32_t m = static_cast<int16_t>(otp_codes.macro);
	const int32_t i = static_cast<int16_t>(otp_codes.infinity);
	const int32_t d = m - i;
	const double r = static_cast<double>(static_cast<float>(static_cast<uint32_t>(d)));
	int32_t macro = static_cast<int32_t>(std::trunc((30.0 + r * 0.16) + double(m)));
	if (macro >= 1023)
		macro = 1023;
	const int32_t infinity = 25.0 + r * 0.2 > double(i)
					 ? 0
					 : static_cast<int32_t>(std::trunc((-25.0 - r * 0.2) + double(i)));
	return { static_cast<uint16_t>(macro), static_cast<uint16_t>(infinity) };
}

af_codes expected_af(module_kind kind, std::span<const uint8_t> otp)
{
	if (!block_valid(otp, kind, "af"))
		return {};
	const af_codes read{ be16(otp, rear_map::kAfMacro), be16(otp, rear_map::kAfInfinity) };
	return kind == module_kind::rear_aux ? corrected_af(read) : read;
}

void compare_af(comparison &c, const af_codes &want, const af_calib_t &af)
{
	c.same("af.macro_dac", static_cast<uint16_t>(af.macro_dac), want.macro);
	c.same("af.infinity_dac", static_cast<uint16_t>(af.infinity_dac), want.infinity);
	c.same("af.starting_dac", static_cast<uint16_t>(af.starting_dac), want.infinity);
}

void compare_lens_shading(comparison &c, module_kind kind, std::span<const uint8_t> otp,
			  const eeprom_ctrl_t &ctrl)
{
	static constexpr const char *kChannels[] = { "r", "gr", "gb", "b" };
	const bool valid = block_valid(otp, kind, "lsc");
	const uint32_t base = find_layout_field(layout_of(kind).fields, "lsc", "r")->offset;
	for (unsigned k = 0; k < kLscTableCount; k++) {
		const lsc_table_t &t = ctrl.lsc_tables[k];
		const std::string table = "lens_shading.table" + std::to_string(k);
		c.same(table + ".mesh_size", t.mesh_size, valid ? kMeshSize : 0);
		const float *gains[] = { t.r_gain, t.gr_gain, t.gb_gain, t.b_gain };
		for (unsigned ch = 0; ch < 4; ch++)
			for (unsigned i = 0; i < kGridPoints; i++)
				c.same_at([&] { return table + "." + kChannels[ch] + "[" + std::to_string(i) + "]"; },
				       gains[ch][i],
				       valid ? static_cast<float>(be16(otp, base + 8 * i + 2 * ch))
					     : 0.0f);
	}
}

void compare_pdaf(comparison &c, module_kind kind, std::span<const uint8_t> otp,
		  const eeprom_ctrl_t &ctrl)
{
	using namespace rear_map;
	const bool valid = block_valid(otp, kind, "pdaf");
	auto word = [&](uint32_t offset) { return valid ? be16(otp, offset) : uint16_t{ 0 }; };
	const pdaf_gain_t &g = ctrl.pdaf_gain;
	c.same("pdaf.version", g.version_num, word(kPdafVersion));
	c.same("pdaf.width", g.map_width, word(kPdafWidth));
	c.same("pdaf.height", g.map_height, word(kPdafHeight));
	for (unsigned i = 0; i < kGridPoints; i++) {
		c.same_at([i] { return "pdaf.left[" + std::to_string(i) + "]"; }, g.left_gain[i],
			  word(kPdafLeft + 2 * i));
		c.same_at([i] { return "pdaf.right[" + std::to_string(i) + "]"; }, g.right_gain[i],
			  word(kPdafRight + 2 * i));
	}
	for (unsigned i = 0; i < kPdafCoeffs; i++)
		c.same_at([i] { return "pdaf.coefficients[" + std::to_string(i) + "]"; },
			  ctrl.pd_conversion_coeff[i],
		       static_cast<int16_t>(word(kPdafCoeff + 2 * i)));
	for (unsigned i = 0; i < kPdafExtraWords; i++)
		c.same("pdaf.extra[" + std::to_string(i) + "]", ctrl.pdaf_extra[i],
		       word(kPdafExtra + 2 * i));
}

void compare_dual_aec(comparison &c, std::span<const uint8_t> otp, const dual_aec_t &d)
{
	using namespace rear_map;
	const bool valid = block_valid(otp, module_kind::rear_main, "aec");
	auto word = [&](uint32_t offset) { return valid ? be16(otp, offset) : uint16_t{ 0 }; };
	c.same("dual_aec.brightness_ratio", d.brightness_ratio, word(kAecBrightnessRatio));
	c.same("dual_aec.ref_master_gain", d.ref_master_gain, word(kAecMasterGain));
	c.same("dual_aec.ref_master_linecount", d.ref_master_linecount, word(kAecMasterLinecount));
	c.same("dual_aec.ref_aux_gain", d.ref_aux_gain, word(kAecAuxGain));
	c.same("dual_aec.ref_aux_linecount", d.ref_aux_linecount, word(kAecAuxLinecount));
}

void compare_items(comparison &c, module_kind kind, std::span<const uint8_t> otp,
		   const calib_items_t &items)
{
	const bool rear = kind != module_kind::front;
	c.same("calib_items.is_insensor", items.is_insensor, 0);
	c.same("calib_items.is_afc", items.is_afc, rear && block_valid(otp, kind, "af"));
	c.same("calib_items.is_wbc", items.is_wbc, block_valid(otp, kind, "awb"));
	c.same("calib_items.is_lsc", items.is_lsc, block_valid(otp, kind, "lsc"));
	c.same("calib_items.is_dpc", items.is_dpc, 0);
	c.same("calib_items.is_ois", items.is_ois, 0);
	c.same("calib_items.is_dual", items.is_dual,
	       kind == module_kind::rear_main && block_valid(otp, kind, "aec"));
}

void compare_identity(comparison &c, std::span<const uint8_t> otp, const module_identity_t *info)
{
	using namespace rear_map;
	if (!info) {
		c.add("identity", "module_info_t missing", "present");
		return;
	}
	c.same("identity.module_id", info->module_id, otp[kModuleId]);
	c.same("identity.year", info->year, otp[kYear]);
	c.same("identity.month", info->month, otp[kMonth]);
	c.same("identity.day", info->day, otp[kDay]);
}

void compare_export(comparison &c, module_kind kind, std::span<const uint8_t> otp,
		    const std::string &dir)
{
	const layout_export &e = layout_of(kind).exports.front();
	const std::string field = std::string("export.") + e.file;
	const bool valid = block_valid(otp, kind, e.block);
	std::error_code ec;
	const fs::path path = fs::path(dir) / e.file;
	const bool exists = fs::exists(path, ec);
	if (!valid || !exists) {
		if (valid != exists)
			c.add(field, exists ? "written" : "not written",
			      valid ? "written" : "not written");
		return;
	}
	std::ifstream in(path, std::ios::binary);
	const std::vector<uint8_t> bytes{ std::istreambuf_iterator<char>(in), {} };
	std::vector<uint8_t> want(otp.begin() + e.first, otp.begin() + e.first + e.bytes);
	if (c.altered(field))
		want[0] ^= 1;
	if (bytes.size() != want.size()) {
		c.add(field, std::to_string(bytes.size()) + " bytes", std::to_string(want.size()) + " bytes");
		return;
	}
	for (size_t i = 0; i < want.size(); i++)
		if (bytes[i] != want[i]) {
			char lib[48], dec[48];
			snprintf(lib, sizeof(lib), "byte %zu 0x%02x", i, bytes[i]);
			snprintf(dec, sizeof(dec), "byte %zu 0x%02x", i, want[i]);
			c.add(field, lib, dec);
			return;
		}
}

/* The tuning that the adjustment should leave, from the tuning before and the AF codes. */
struct fitted_tuning {
	int result;
	int16_t initial_code;
	uint16_t code_per_step;
};

fitted_tuning expected_tuning(module_kind kind, const actuator_tuning_t &before, const af_codes &af)
{
	fitted_tuning t{ 1, before.initial_code, before.region_params[0].code_per_step };
	if (before.region_size < 1 || before.region_size > kActuatorRegions)
		return t;
	const uint16_t total = static_cast<uint16_t>(
		before.region_params[before.region_size - 1].step_bound[0] -
		before.region_params[0].step_bound[1]);
	const uint16_t q = static_cast<uint16_t>(before.region_params[0].qvalue);
	if (total == 0 || q == 0 || q > kMaxQvalue) {
		t.result = 0;
		return t;
	}
	if (af.macro == kNoAfCode) {
		t.code_per_step = q;
		return t;
	}
	uint32_t per_step;
	if (kind == module_kind::rear_main) {
		const uint16_t range = static_cast<uint16_t>(af.macro - af.infinity);
		const int32_t start =
			static_cast<int32_t>(std::trunc(double(af.infinity) + double(range) * -0.225));
		double span;
		if (start < 0) {
			t.initial_code = 0;
			span = double(af.infinity) + double(range) * 1.16;
		} else {
			t.initial_code = static_cast<int16_t>(start);
			span = double(range) * 1.385;
		}
		const float f = static_cast<float>(static_cast<uint32_t>(span)) /
				static_cast<float>(total) * static_cast<float>(q);
		per_step = static_cast<uint32_t>(f);
	} else {
		const int32_t range = int32_t(af.macro) - int32_t(af.infinity);
		const float f = static_cast<float>(range) / static_cast<float>(total) *
				static_cast<float>(q);
		per_step = f > 0.0f ? static_cast<uint32_t>(f) : 0;
		t.initial_code = static_cast<int16_t>(af.infinity);
	}
	t.code_per_step = static_cast<uint16_t>(per_step);
	return t;
}

void compare_tuning(comparison &c, module_kind kind, const actuator_tuning_t &before,
		    const actuator_tuning_t &after, const af_codes &af, int result)
{
	const fitted_tuning want = expected_tuning(kind, before, af);
	c.same("tuning.result", result, want.result);
	c.same("tuning.initial_code", after.initial_code, want.initial_code);
	c.same("tuning.code_per_step", after.region_params[0].code_per_step, want.code_per_step);
}

} // namespace


struct library_check_state {
	std::optional<sensor_host::library> library;
	const eeprom_lib_desc_t *desc = nullptr;
	const module_identity_t *identity = nullptr;
	std::optional<loaded_actuator> actuator;
	/* As they were right after loading and binding: what each dump starts from. */
	std::optional<library_state> plugin;
	std::optional<actuator_driver_table_t> table_at_load;
};

namespace {

constexpr uint64_t kNever = UINT64_MAX;
/* A worker's findings are a few kilobytes (kFindingsPerDump); more is no result. */
constexpr size_t kMaxResultBytes = 1 << 20;
/* How long stop() waits for a server to stop its worker and leave before killing it. */
constexpr uint64_t kServerGraceNs = 5'000'000'000u;

double dump_timeout_seconds(const std::optional<std::string> &text)
{
	if (!text)
		return kDefaultDumpTimeout;
	char *end = nullptr;
	const double seconds = strtod(text->c_str(), &end);
	if (text->empty() || *end != '\0' || !std::isfinite(seconds) || !(seconds > 0))
		throw input_error("--dump-timeout: expected a positive number of seconds, found \"" +
				  *text + "\"");
	return seconds;
}

/* Saturated: converting a double beyond uint64_t's range is undefined. */
uint64_t seconds_to_ns(double seconds)
{
	const double ns = seconds * 1e9;
	return ns >= 0x1p64 ? kNever : static_cast<uint64_t>(ns);
}

uint64_t now_ns()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

uint64_t deadline_after(uint64_t ns)
{
	const uint64_t now = now_ns();
	return ns > kNever - now ? kNever : now + ns;
}

/* poll's timeout for a deadline: -1 for none, else milliseconds rounded up. */
int poll_timeout_ms(uint64_t deadline)
{
	if (deadline == kNever)
		return -1;
	const uint64_t now = now_ns();
	if (now >= deadline)
		return 0;
	const uint64_t ms = (deadline - now + 999999u) / 1000000u;
	return ms > uint64_t(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

/* $TMPDIR when set, as for any temporary file, else /tmp. */
std::string temporary_folder()
{
	const char *dir = getenv("TMPDIR");
	return dir && *dir ? dir : "/tmp";
}

} // namespace

library_check::library_check(const lot_options &options)
	: module_(*options.module), alter_field_(options.alter_field),
	  timeout_s_(dump_timeout_seconds(options.dump_timeout)), state_(new library_check_state)
{
	std::unique_ptr<library_check_state> s(state_);
	const module_desc &module = module_;
	library_ = sensor_host::eeprom_library_file(options.lib_dir, module.name);
	/* A truncated file would fault the loader (SIGBUS) instead of failing the load. */
	const std::string problem = elf_load_problem(library_);
	if (!problem.empty())
		throw input_error("cannot load " + library_ + ": " + problem);
	if (module.default_actuator)
		s->actuator = load_actuator(options.lib_dir, module.default_actuator);
	s->library.emplace(sensor_host::load_library(library_));
	/* The library stays loaded, as in the host. */
	s->library->keep_loaded();
	s->desc = sensor_host::open_descriptor(*s->library, module.name);
	if (kind_of(module) != module_kind::front)
		s->identity = static_cast<const module_identity_t *>(
			s->library->symbol(sensor_host::kModuleInfoSymbol));
	s->plugin = library_state::of_object_at(s->desc);
	if (s->actuator)
		s->table_at_load = *s->actuator->table;
	int stop_pipe[2];
	if (pipe2(stop_pipe, O_CLOEXEC) != 0)
		throw input_error(std::string("--with-library: pipe: ") + strerror(errno));
	stop_read_ = stop_pipe[0];
	stop_write_ = stop_pipe[1];
	s.release();
}

library_check::~library_check()
{
	stop();
	for (const server &srv : servers_)
		close(srv.channel);
	close(stop_read_);
	delete state_;
}


namespace {

bool send_all(int fd, const void *data, size_t size)
{
	const char *p = static_cast<const char *>(data);
	while (size) {
		/* A peer that is gone is an error here, not a SIGPIPE for the whole of camhost. */
		const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		p += n;
		size -= size_t(n);
	}
	return true;
}

bool read_all(int fd, void *data, size_t size)
{
	char *p = static_cast<char *>(data);
	while (size) {
		const ssize_t n = read(fd, p, size);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		p += n;
		size -= size_t(n);
	}
	return true;
}

/*
 * Between camhost and a server: a message is its length as a 32-bit
 * number in host order, then its bytes. Requests are images of at most the
 * module's size (library_check::run) and results at most kMaxResultBytes,
 * far inside the 32-bit length.
 */
bool send_message(int fd, std::string_view text)
{
	const uint32_t size = static_cast<uint32_t>(text.size());
	return send_all(fd, &size, sizeof(size)) && send_all(fd, text.data(), text.size());
}

bool receive_message(int fd, std::string &text, size_t limit)
{
	uint32_t size;
	if (!read_all(fd, &size, sizeof(size)) || size > limit)
		return false;
	text.resize(size);
	return read_all(fd, text.data(), size);
}

std::string failure(const std::string &why)
{
	return json{ { "findings", json::array({ json::array({ "library", why, "-" }) }) } }.dump();
}

void reap(pid_t pid, int &status)
{
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
}

std::string dump_folder(const std::string &scratch, pid_t worker)
{
	return scratch + "/" + std::to_string(worker);
}

/*
 * What a dump can change outside its own record, back to its load-time
 * value: the plug-in's .data and .bss, the actuator table that the AF
 * adjustment rewrites, and the log lines kept (platform/log_capture.h).
 * The property store the plug-ins only read; the export folder is made
 * afresh for each dump (check_dump).
 */
void restore_load_time_state(const library_check_state &s)
{
	s.plugin->restore();
	if (s.actuator)
		*s.actuator->table = *s.table_at_load;
	log_capture_clear();
}

/*
 * So that the next dump finds no file of this one: the files its opens
 * made, which platform/vendor_data_dir.h keeps (far cheaper under qemu
 * than listing the folder), or the whole contents when there were more
 * opens than it keeps.
 */
void empty_export_folder(const std::string &dir)
{
	const size_t opens = vendor_data_open_count();
	std::error_code ec;
	if (opens >= kVendorDataEventsRoom) {
		for (const fs::directory_entry &e : fs::directory_iterator(dir, ec))
			fs::remove_all(e.path(), ec);
		return;
	}
	for (size_t i = 0; i < opens; i++) {
		const vendor_data_open *o = vendor_data_open_at(i);
		if (o && o->opened)
			unlink(o->mapped);
	}
}

/* In a worker: the host's calls on one dump, and the comparison, as a JSON reply. */
std::string check_dump(const module_desc &module, const library_check_state &s,
		       const std::string &dir, const std::string &alter_field,
		       const std::string &request)
{
	const uint64_t start = now_ns();
	restore_load_time_state(s);
	comparison c(alter_field);
	const module_kind kind = kind_of(module);
	const uint64_t restored = now_ns();
	uint64_t called = restored;
	try {
		const std::vector<uint8_t> image(request.begin(), request.end());
		const std::vector<uint8_t> otp = sensor_host::perform_reads(
			*s.desc, sensor_host::memory_image(image, "the dump"));
		if (otp.size() < layout_of(kind).image_bytes)
			throw input_error("the read map gave " + std::to_string(otp.size()) +
					  " bytes");
		/* Not create_directories: a scratch folder already removed stays removed. */
		fs::create_directory(dir);
		sensor_host::redirect_exports(dir);
		actuator_driver_table_t *table =
			s.actuator ? s.actuator->table.get() : nullptr;
		const std::unique_ptr<eeprom_ctrl_t> ctrl = sensor_host::make_record(otp, table);
		/* The decoder's side: the tuning of the table as a freshly started host has it. */
		std::optional<actuator_tuning_t> before;
		if (table)
			before = s.table_at_load->tuning;
		const int result = sensor_host::call_entries(*s.desc, ctrl.get()).adjustment;
		called = now_ns();

		compare_items(c, kind, otp, ctrl->calib_items);
		compare_white_balance(c, kind, otp, ctrl->wb_calib);
		compare_lens_shading(c, kind, otp, *ctrl);
		if (kind != module_kind::front) {
			const af_codes af = expected_af(kind, otp);
			compare_identity(c, otp, s.identity);
			compare_af(c, af, ctrl->af_calib);
			compare_pdaf(c, kind, otp, *ctrl);
			if (before)
				compare_tuning(c, kind, *before, table->tuning, af, result);
		}
		if (kind == module_kind::rear_main)
			compare_dual_aec(c, otp, ctrl->dual_aec);
		compare_export(c, kind, otp, dir);
	} catch (const std::exception &e) {
		c.add("library", std::string("cannot run: ") + e.what(), "-");
	}
	json findings = json::array();
	for (const cross_finding &f : c.result())
		findings.push_back({ f.field, f.library, f.decoder });
	empty_export_folder(dir);
	sensor_host::redirect_exports("");
	const uint64_t compared = now_ns();
	return json{ { "findings", findings },
		     { "restore_ns", restored - start },
		     { "call_ns", called - restored },
		     { "compare_ns", compared - called } }
		.dump();
}

/*
 * A server's worker: loaded state inherited from the server, which never
 * runs a dump itself; one dump after another, each from the load-time
 * state, until the server closes its socket.
 */
[[noreturn]] void work(const module_desc &module, const library_check_state &s,
		       const std::string &scratch, const std::string &alter_field, int channel)
{
	const std::string dir = dump_folder(scratch, getpid());
	const size_t image_size = module.layout->image_bytes;
	std::string request;
	while (receive_message(channel, request, image_size))
		if (!send_message(channel, check_dump(module, s, dir, alter_field, request)))
			break;
	std::error_code ec;
	fs::remove_all(dir, ec);
	_exit(0);
}

/* What a server waits for: its input, the stop pipe's closing, or the deadline; or its peer left. */
enum class waited { ready, stopped, timed_out, closed };

waited wait_readable(int fd, int stop, uint64_t deadline)
{
	for (;;) {
		pollfd p[2] = { { stop, POLLIN, 0 }, { fd, POLLIN, 0 } };
		const int n = poll(p, 2, poll_timeout_ms(deadline));
		if (n < 0 && errno == EINTR)
			continue;
		/* The stop pipe is never written: anything on it means its writer is gone. */
		if (n < 0 || p[0].revents)
			return waited::stopped;
		if (p[1].revents)
			return waited::ready;
		if (now_ns() >= deadline)
			return waited::timed_out;
	}
}

/* size bytes, each read only once there is something to read before the deadline. */
waited read_within(int fd, int stop, uint64_t deadline, char *data, size_t size)
{
	while (size) {
		const waited w = wait_readable(fd, stop, deadline);
		if (w != waited::ready)
			return w;
		const ssize_t n = read(fd, data, size);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return waited::closed;
		data += n;
		size -= size_t(n);
	}
	return waited::ready;
}

/* The worker's reply (send_message's framing); closed also for one longer than kMaxResultBytes. */
waited receive_within(int fd, int stop, uint64_t deadline, std::string &text)
{
	uint32_t size;
	waited w = read_within(fd, stop, deadline, reinterpret_cast<char *>(&size), sizeof(size));
	if (w != waited::ready)
		return w;
	if (size > kMaxResultBytes)
		return waited::closed;
	text.resize(size);
	return read_within(fd, stop, deadline, text.data(), size);
}

/*
 * A process's end, reaped: a worker's after it closed its socket (it may
 * not have ended yet), a server's in stop(). Looked for after 50 us, then
 * twice as long each time up to 1 ms, since most are gone at once. stop
 * is -1 when nothing can end the wait early.
 */
waited wait_exit(pid_t pid, int stop, uint64_t deadline, int &status)
{
	uint64_t step_ns = 50'000;
	for (;;) {
		const pid_t done = waitpid(pid, &status, WNOHANG);
		if (done == pid || (done < 0 && errno != EINTR))
			return waited::ready;
		const uint64_t now = now_ns();
		if (now >= deadline)
			return waited::timed_out;
		const uint64_t wait_ns = std::min(step_ns, deadline - now);
		const timespec wait = { static_cast<time_t>(wait_ns / 1000000000u),
					static_cast<long>(wait_ns % 1000000000u) };
		pollfd p = { stop, POLLIN, 0 };
		if (ppoll(&p, 1, &wait, nullptr) > 0)
			return waited::stopped;
		step_ns = std::min<uint64_t>(2 * step_ns, 1000000u);
	}
}

struct server_context {
	const module_desc &module;
	const library_check_state &state;
	const std::string &scratch;
	const std::string &alter_field;
	uint64_t timeout_ns;
	std::string timeout_text; /* "20 s" */
	int channel; /* to camhost */
	int stop;    /* read end of the stop pipe */
};

/* A server's worker process; pid -1 when there is none (yet, or since its last dump failed). */
struct worker_process {
	pid_t pid = -1;
	int channel = -1;
};

/*
 * Forked from the server, which is single-threaded and has never run a
 * dump, so its statics are the load-time ones; the restore between dumps
 * keeps them so. Empty on success, else why it could not be started.
 */
std::string start_worker(const server_context &ctx, worker_process &w)
{
	int channel[2];
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
		return std::string("socketpair: ") + strerror(errno);
	const pid_t server = getpid();
	const pid_t pid = fork();
	if (pid < 0) {
		close(channel[0]);
		close(channel[1]);
		return std::string("fork: ") + strerror(errno);
	}
	if (pid == 0) {
		/* Dies with its server; the check catches a server that ended before prctl. */
		if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != server)
			_exit(1);
		/*
		 * A crash in the plug-in is this dump's finding, with its signal; the
		 * sanitizers' handlers (native build) would make it a report and exit 1.
		 */
		for (const int sig : { SIGSEGV, SIGBUS, SIGILL, SIGFPE })
			signal(sig, SIG_DFL);
		/* Nor does a lot of crashing dumps fill the disk with cores. */
		const rlimit no_core = { 0, 0 };
		setrlimit(RLIMIT_CORE, &no_core);
		close(channel[0]);
		close(ctx.channel);
		close(ctx.stop);
		work(ctx.module, ctx.state, ctx.scratch, ctx.alter_field, channel[1]);
	}
	close(channel[1]);
	w = { pid, channel[0] };
	return "";
}

/* The worker's end, whatever it was doing; its wait status. */
int end_worker(const server_context &ctx, worker_process &w, waited how)
{
	int status = 0;
	close(w.channel);
	/* One that closed its socket is ending: given until the dump's time limit. */
	if (how != waited::closed ||
	    wait_exit(w.pid, ctx.stop, deadline_after(ctx.timeout_ns), status) != waited::ready) {
		kill(w.pid, SIGKILL);
		reap(w.pid, status);
	}
	/* A worker that was stopped or died had no chance to remove its dump's folder. */
	const pid_t pid = w.pid;
	std::error_code ec;
	fs::remove_all(dump_folder(ctx.scratch, pid), ec);
	w = {};
	return status;
}

/* A worker's end as the dump's finding. */
std::string failure_of(int status)
{
	if (WIFSIGNALED(status))
		return failure("the run died of signal " + std::to_string(WTERMSIG(status)) + " (" +
			       strsignal(WTERMSIG(status)) + ")");
	return failure("the run ended with status " + std::to_string(status) + " and no result");
}

/* One dump on the server's worker, started first if need be. Empty when the server is told to stop meanwhile. */
std::string run_dump(const server_context &ctx, worker_process &w, const std::string &request)
{
	const uint64_t start = now_ns();
	const uint64_t deadline = deadline_after(ctx.timeout_ns);
	if (w.pid < 0) {
		const std::string problem = start_worker(ctx, w);
		if (!problem.empty())
			return failure("cannot run: " + problem);
	}
	std::string text;
	const waited sent = send_message(w.channel, request) ? waited::ready : waited::closed;
	const waited got = sent == waited::ready ? receive_within(w.channel, ctx.stop, deadline, text)
						 : sent;
	if (got == waited::ready) {
		json reply = json::parse(text, nullptr, false);
		if (reply.is_object()) {
			reply["worker_ns"] = now_ns() - start;
			return reply.dump();
		}
	}
	const int status = end_worker(ctx, w, got);
	if (got == waited::ready)
		return failure("the run gave no result");
	if (got == waited::stopped)
		return "";
	if (got == waited::timed_out)
		return failure("the run took longer than " + ctx.timeout_text + " and was stopped");
	return failure_of(status);
}

/*
 * A server forked from the loaded state before any thread starts. It
 * never calls the plug-in: its worker, forked from it, runs the dumps and
 * is replaced by a fresh fork when one crashes or overruns, so no fork
 * ever happens in a process with threads. It leaves when camhost closes
 * the stop pipe or its socket, or ends in any way, SIGKILL included: its
 * worker is stopped and reaped first, and the last server to leave
 * removes the scratch folder.
 */
[[noreturn]] void serve(const server_context &ctx)
{
	std::string request;
	const size_t image_size = ctx.module.layout->image_bytes;
	worker_process worker;
	while (wait_readable(ctx.channel, ctx.stop, kNever) == waited::ready &&
	       receive_message(ctx.channel, request, image_size)) {
		const std::string reply = run_dump(ctx, worker, request);
		if (reply.empty() || !send_message(ctx.channel, reply))
			break;
	}
	if (worker.pid >= 0)
		end_worker(ctx, worker, waited::stopped);
	rmdir(ctx.scratch.c_str());
	_exit(0);
}

/*
 * A server answers to camhost alone: a terminal's signals go to camhost,
 * which stops it, and nothing camhost set up keeps it from ending.
 */
void detach_server()
{
	setpgid(0, 0);
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	for (const int sig : { SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE })
		signal(sig, SIG_DFL);
}

std::string seconds_text(double seconds)
{
	char text[40];
	snprintf(text, sizeof(text), "%g s", seconds);
	return text;
}

} // namespace

void library_check::start_servers(unsigned count)
{
	const std::lock_guard<std::mutex> guard(stop_lock_);
	if (stop_write_ < 0)
		return;
	/* Made just before the servers: they remove it when they leave, even after SIGKILL of camhost. */
	if (scratch_.empty())
		scratch_ = sensor_host::make_scratch_dir(temporary_folder(), "camhost-lot");
	for (unsigned i = 0; i < count; i++) {
		int channel[2];
		if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
			throw input_error(std::string("--with-library: socketpair: ") + strerror(errno));
		fflush(nullptr);
		const pid_t pid = fork();
		if (pid < 0) {
			close(channel[0]);
			close(channel[1]);
			throw input_error(std::string("--with-library: fork: ") + strerror(errno));
		}
		if (pid == 0) {
			close(channel[0]);
			close(stop_write_);
			for (const server &earlier : servers_)
				close(earlier.channel);
			detach_server();
			serve({ module_, *state_, scratch_, alter_field_, seconds_to_ns(timeout_s_),
				seconds_text(timeout_s_), channel[1], stop_read_ });
		}
		/* Also here, so that stop() never finds it still in camhost's group. */
		setpgid(pid, pid);
		close(channel[1]);
		servers_.push_back({ pid, channel[0] });
	}
}

void library_check::stop() noexcept
{
	const std::lock_guard<std::mutex> guard(stop_lock_);
	if (stop_write_ < 0)
		return;
	/* Every server sees the pipe close, stops and reaps its worker, and leaves. */
	close(stop_write_);
	stop_write_ = -1;
	const uint64_t deadline = deadline_after(kServerGraceNs);
	for (const server &srv : servers_) {
		int status;
		if (wait_exit(srv.pid, -1, deadline, status) == waited::ready)
			continue;
		/* One that does not leave in time goes with its worker: they share its process group. */
		kill(-srv.pid, SIGKILL);
		kill(srv.pid, SIGKILL);
		reap(srv.pid, status);
	}
	if (!scratch_.empty()) {
		std::error_code ec;
		fs::remove_all(scratch_, ec);
	}
}

std::vector<cross_finding> library_check::run(std::span<const uint8_t> image, unsigned worker) const
{
	const uint32_t size = module_.layout->image_bytes;
	if (image.size() > size)
		return { { "library",
			   "not run: the image has " + std::to_string(image.size()) +
				   " bytes, more than the " + std::to_string(size) + " of a " +
				   module_.layout->title + " image",
			   "-" } };
	std::string text;
	/* No server when stop() came before start_servers. */
	if (worker >= servers_.size() ||
	    !send_message(servers_[worker].channel,
			  std::string_view(reinterpret_cast<const char *>(image.data()), image.size())) ||
	    !receive_message(servers_[worker].channel, text, kMaxResultBytes))
		return { { "library", "the checking process is gone", "-" } };
	const json parsed = json::parse(text, nullptr, false);
	if (!parsed.is_object() || !parsed.contains("findings"))
		return { { "library", "the run gave no result", "-" } };
	std::vector<cross_finding> findings;
	for (const json &f : parsed["findings"])
		findings.push_back({ f[0], f[1], f[2] });
	if (parsed.contains("worker_ns")) {
		timing_.runs++;
		timing_.worker_ns += parsed["worker_ns"].get<uint64_t>();
		timing_.restore_ns += parsed["restore_ns"].get<uint64_t>();
		timing_.call_ns += parsed["call_ns"].get<uint64_t>();
		timing_.compare_ns += parsed["compare_ns"].get<uint64_t>();
	}
	return findings;
}

std::string library_check::timing_text() const
{
	const double runs = double(std::max<uint64_t>(1, timing_.runs));
	const double worker = double(timing_.worker_ns) / runs / 1e6;
	const double restore = double(timing_.restore_ns) / runs / 1e6;
	const double call = double(timing_.call_ns) / runs / 1e6;
	const double compare = double(timing_.compare_ns) / runs / 1e6;
	char text[256];
	snprintf(text, sizeof(text),
		 "cross-check time per dump (ms, mean of %llu): worker %.3f = messages %.3f + restore "
		 "%.3f + read map and library calls %.3f + comparison %.3f\n",
		 static_cast<unsigned long long>(timing_.runs), worker,
		 worker - restore - call - compare, restore, call, compare);
	return text;
}

} // namespace camhost
