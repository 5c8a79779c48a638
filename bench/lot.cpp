// SPDX-License-Identifier: Apache-2.0
/*
 * camhost lot: gathers the input files, explains each one on a pool of
 * workers (through the plug-in as well with --with-library), keeps only
 * its summary, and writes the per-file records in path order as soon as
 * every earlier file is done, so that two runs give identical files
 * whatever the number of jobs.
 */
#include "bench/lot.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include <fnmatch.h>
#include <unistd.h>

#include "bench/calibration_hash.h"
#include "bench/content_hash.h"
#include "bench/image_check.h"
#include "bench/input_error.h"
#include "bench/lot_report.h"
#include "bench/lot_stats.h"

namespace camhost {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Walks folder and its subfolders. The glob is matched against the file name alone, not the path;
// an empty glob takes every name.
void add_folder(const std::string &folder, const std::string &glob, std::vector<std::string> &paths)
{
	std::error_code ec;
	fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
	if (ec) {
		paths.push_back(folder); /* becomes a row saying why it cannot be read */
		return;
	}
	for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
		if (ec)
			break;
		// Links to folders are skipped here too, and the iterator does not descend into them by
		// default. A dangling link is not a folder, so it is kept and later gets a "no such file"
		// row.
		if (it->is_directory(ec))
			continue;
		const std::string name = it->path().filename().string();
		if (!glob.empty() && fnmatch(glob.c_str(), name.c_str(), 0) != 0)
			continue;
		paths.push_back(it->path().string());
	}
}

/* Files as given, folders walked, "-" read as one path a line; sorted, each once. */
std::vector<std::string> collect_paths(const lot_options &options, std::istream &paths_in)
{
	std::vector<std::string> paths;
	for (const std::string &input : options.inputs) {
		std::error_code ec;
		// Lines from the list are taken as they are: neither --glob nor the folder walk applies to
		// them, so a folder named there ends as a row with the reason "a folder, not a dump".
		if (input == "-") {
			std::string line;
			while (std::getline(paths_in, line))
				if (!line.empty())
					paths.push_back(line);
		} else if (fs::is_directory(input, ec)) {
			add_folder(input, options.glob, paths);
		} else {
			paths.push_back(input);
		}
	}
	// unique drops only neighbouring equals, so the sort must come first. Paths are compared as
	// text: "a.bin" and "./a.bin" both stay. This order is also the order of the records.
	std::sort(paths.begin(), paths.end());
	paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
	return paths;
}

/* The file's bytes, or why there are none. */
bool read_dump(const std::string &path, std::vector<uint8_t> &bytes, std::string &reason)
{
	std::error_code ec;
	// The type is checked before the open, because opening a FIFO for reading would wait for a
	// writer.
	const fs::file_status st = fs::status(path, ec);
	if (ec || !fs::exists(st)) {
		reason = "no such file";
		return false;
	}
	if (fs::is_directory(st)) {
		reason = "a folder, not a dump";
		return false;
	}
	if (!fs::is_regular_file(st)) {
		reason = "not a regular file";
		return false;
	}
	FILE *f = fopen(path.c_str(), "rb");
	if (!f) {
		reason = std::string("cannot read: ") + strerror(errno);
		return false;
	}
	uint8_t chunk[8192];
	size_t n;
	// Appends to bytes, so callers pass an empty vector. The file is read to its end, past the
	// image size if it is longer.
	while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
		bytes.insert(bytes.end(), chunk, chunk + n);
	// fread returns 0 both at the end and on an error; ferror tells them apart and has to be asked
	// before fclose.
	const bool failed = ferror(f);
	fclose(f);
	if (failed) {
		reason = "cannot read: read error";
		return false;
	}
	return true;
}

std::string hex2(unsigned v)
{
	char text[8];
	snprintf(text, sizeof(text), "0x%02x", v);
	return text;
}

// Meant for blocks that are not valid: a checksum mismatch shows both sums, any other status shows
// the flag byte and where it lies.
std::string block_detail(const json &b)
{
	const std::string name = b["name"];
	const std::string status = b["status"];
	if (status == "checksum mismatch")
		return name + ": checksum mismatch (stored " + hex2(b["checksum_stored"]) +
		       ", expected " + hex2(b["checksum_expected"]) + ")";
	return name + ": " + status + " (flag " + hex2(b["flag"]) + " at byte " +
	       std::to_string(b["flag_offset"].get<unsigned>()) + ", expected 0x01)";
}

// An empty result means that a front image's first block yielded no values; screen_file then
// leaves the module id and build date unset.
std::string identity_of(const module_desc &module, const json &report)
{
	if (module.kind != module_kind::front) {
		const json &id = report["identity"];
		return "module " + id["module_id"].dump() + ", " + id["date"].get<std::string>();
	}
	const json &info = report["blocks"][0]["values"];
	if (info.empty())
		return "";
	return "module " + info["module_id"].dump() + ", " + info["date"].get<std::string>() +
	       ", " + info["extra"].get<std::string>();
}

struct file_result {
	dump_summary summary;
	std::string record; /* the JSONL line, dropped once written */
};

// Runs on several workers at once, so it writes only to its own result; worker tells the checker
// which caller this is. An unreadable or short file returns early with a reason and, with --jsonl,
// still gets a record, so that each path has its line.
file_result screen_file(const lot_options &options, const std::string &path,
			const library_check *checker, unsigned worker)
{
	const module_desc &module = *options.module;
	file_result r;
	dump_summary &d = r.summary;
	d.path = path;
	std::vector<uint8_t> bytes;
	if (!read_dump(path, bytes, d.reason)) {
		if (options.jsonl)
			r.record = dump_record(d, nullptr).dump();
		return r;
	}
	d.bytes = bytes.size();
	const uint32_t needed = image_bytes(module.kind);
	if (bytes.size() < needed) {
		d.reason = std::to_string(bytes.size()) + " bytes; a " + kind_name(module.kind) +
			   " image has " + std::to_string(needed);
		if (options.jsonl)
			r.record = dump_record(d, nullptr).dump();
		return r;
	}
	d.is_dump = true;
	// The hash is given the whole file, while the check below sees only the first needed bytes.
	d.hash = content_hash(bytes);
	d.calibration_hash = calibration_hash(module.kind, bytes);
	const json report = check_image(module, std::span<const uint8_t>(bytes).first(needed));
	d.valid = report["valid"];
	for (const json &b : report["blocks"]) {
		// Status and detail are pushed in step, with an empty detail for a valid block, so one
		// index serves both lists.
		d.block_status.push_back(b["status"]);
		d.block_detail.push_back(b["status"] == "valid" ? "" : block_detail(b));
		for (const json &w : b["warnings"])
			d.warnings.push_back(b["name"].get<std::string>() + ": " +
					     w.get<std::string>());
	}
	d.identity = identity_of(module, report);
	if (!d.identity.empty()) {
		const json &id = module.kind == module_kind::front ? report["blocks"][0]["values"]
								   : report["identity"];
		d.module_id = id["module_id"];
		d.build_date = id["date"];
	}
	d.values = quantity_values(module.kind, report);
	if (checker) {
		d.cross = checker->run(bytes, worker);
		d.cross_checked = true;
	}
	// The record is rendered while the report still exists; only its text and the summary outlive
	// this call.
	if (options.jsonl)
		r.record = dump_record(d, &report).dump();
	return r;
}

class progress_line
{
public:
	explicit progress_line(size_t total)
		: total_(total), shown_(isatty(STDERR_FILENO) == 1),
		  start_(std::chrono::steady_clock::now())
	{}

	void update(size_t done)
	{
		if (!shown_)
			return;
		const auto now = std::chrono::steady_clock::now();
		// Redraws at most every 200 ms, except for the last count, which must be drawn to end the
		// line.
		if (done != total_ && now - last_ < std::chrono::milliseconds(200))
			return;
		last_ = now;
		const double seconds = std::chrono::duration<double>(now - start_).count();
		const double rate = seconds > 0 ? double(done) / seconds : 0.0;
		// With 500 of 2000 done in 10 s, the rate is 50/s and 1500 / 50 = 30 s are left.
		const double left = rate > 0 ? double(total_ - done) / rate : 0.0;
		fprintf(stderr, "\rcamhost lot: %zu/%zu dumps, %.0f/s, %.0f s left   ", done,
			total_, rate, left);
		if (done == total_)
			fputc('\n', stderr);
		fflush(stderr);
	}

private:
	size_t total_;
	bool shown_;
	std::chrono::steady_clock::time_point start_, last_;
};

// Null when the option was not given, which finish_output takes as nothing to write. run_lot opens
// its outputs before any screening, so an unwritable path fails at once.
std::unique_ptr<std::ofstream> open_output(const std::optional<std::string> &path,
					   const char *option)
{
	if (!path)
		return nullptr;
	auto out = std::make_unique<std::ofstream>(*path, std::ios::binary | std::ios::trunc);
	if (!*out)
		throw input_error(std::string(option) + ": cannot write " + *path);
	return out;
}

void finish_output(std::ofstream *out, const std::string &text, const std::string &path,
		   const char *option)
{
	if (!out)
		return;
	*out << text;
	// Closing flushes the stream, so the check after it also catches writes that failed late.
	out->close();
	if (!*out)
		throw input_error(std::string(option) + ": cannot write " + path);
}

/* The median module's lens-shading gains, read again from its file. */
std::vector<std::vector<double>> median_grid(const module_desc &module,
					     const std::vector<dump_summary> &dumps,
					     const lot_analysis &a)
{
	std::vector<std::vector<double>> grid;
	std::vector<uint8_t> bytes;
	std::string reason;
	// An empty grid is returned when there is no median module, or when its file can no longer be
	// read in full.
	if (!a.median_module || !read_dump(dumps[*a.median_module].path, bytes, reason) ||
	    bytes.size() < image_bytes(module.kind))
		return grid;
	const uint32_t base = lsc_grid_offset(module.kind);
	// The four channels are interleaved as 16-bit values, 8 bytes a point: channel 2 of point 3 is
	// at base + 24 + 4.
	for (unsigned c = 0; c < 4; c++) {
		std::vector<double> points(kGridPoints);
		for (unsigned i = 0; i < kGridPoints; i++)
			points[i] = be16(bytes, base + 8 * i + 2 * c);
		grid.push_back(points);
	}
	return grid;
}

} // namespace

int run_lot(const lot_options &options, std::istream &paths_in, std::ostream &out)
{
	const module_desc &module = *options.module;
	// Written as a negation so that NaN is refused as well.
	if (!(options.outlier_mad > 0))
		throw input_error("--outlier-mad: expected a positive number");
	const std::vector<std::string> paths = collect_paths(options, paths_in);
	if (paths.empty())
		throw input_error("no dump found: the inputs hold no files" +
				  (options.glob.empty() ? std::string()
						        : " matching --glob " + options.glob));
	auto jsonl = open_output(options.jsonl, "--jsonl");
	auto csv = open_output(options.csv, "--csv");
	auto html = open_output(options.html, "--html");
	std::unique_ptr<library_check> checker;
	if (options.with_library)
		checker = std::make_unique<library_check>(module, options.lib_dir,
							  options.alter_field);

	// One slot per path, sized before the workers start, so that results can be stored by index in
	// any order without the vectors growing.
	std::vector<dump_summary> dumps(paths.size());
	std::vector<std::string> records(paths.size());
	std::vector<char> done(paths.size(), 0);
	std::mutex lock;
	std::condition_variable finished;
	std::atomic<size_t> next{ 0 };
	// At least one worker and no more than there are files: 8 jobs for 3 files become 3, and 0
	// becomes 1.
	const unsigned jobs = std::max(1u, std::min<unsigned>(options.jobs, unsigned(paths.size())));
	if (checker)
		checker->start_servers(jobs);
	auto work = [&](unsigned worker) {
		// fetch_add hands each index to exactly one worker. The screening runs outside the lock,
		// which is held only to store the result.
		for (size_t i; (i = next.fetch_add(1)) < paths.size();) {
			file_result r = screen_file(options, paths[i], checker.get(), worker);
			std::lock_guard<std::mutex> guard(lock);
			dumps[i] = std::move(r.summary);
			records[i] = std::move(r.record);
			// Set under the same lock as the summary and record, so the writer never sees a slot
			// half filled.
			done[i] = 1;
			// One waiter exists, the writing loop below; it checks its own slot again when another
			// file's completion wakes it.
			finished.notify_one();
		}
	};
	std::vector<std::thread> workers;
	for (unsigned j = 0; j < jobs; j++)
		workers.emplace_back(work, j);

	/* Records in path order, each as soon as all before it are done. */
	progress_line progress(paths.size());
	{
		std::unique_lock<std::mutex> guard(lock);
		for (size_t written = 0; written < paths.size(); written++) {
			// If file 2 finishes first, its record stays in memory until files 0 and 1 are
			// written.
			finished.wait(guard, [&] { return done[written] != 0; });
			if (jsonl)
				*jsonl << records[written] << '\n';
			// Swapping with an empty string gives the memory back, which clear() need not do.
			std::string().swap(records[written]);
			// Drawing on a slow terminal must not keep workers from storing results; the lock is
			// taken again before the next wait.
			guard.unlock();
			progress.update(written + 1);
			guard.lock();
		}
	}
	// After the joins no worker touches dumps, so the analysis reads it without the lock.
	for (std::thread &t : workers)
		t.join();
	if (jsonl) {
		jsonl->close();
		if (!*jsonl)
			throw input_error("--jsonl: cannot write " + *options.jsonl);
	}

	const lot_analysis analysis = analyse_lot(module, dumps, options.outlier_mad);
	const lot_context lot{ module, dumps, analysis, options.outlier_mad,
			       checker ? checker->library() : std::string() };
	if (checker && options.timing)
		fputs(checker->timing_text().c_str(), stderr);
	/* The files first: a reader that closes standard output early must not cost them. */
	finish_output(csv.get(), lot_csv(lot), options.csv.value_or(""), "--csv");
	finish_output(html.get(), lot_html(lot, median_grid(module, dumps, analysis)),
		      options.html.value_or(""), "--html");
	out << lot_text(lot);
	out.flush();
	// Tested after the reports are out, so the rows saying why each file was refused are written
	// before this throws.
	if (analysis.dumps == 0)
		throw input_error("no dump found: none of the " + std::to_string(paths.size()) +
				  " files is a " + kind_name(module.kind) + " image of " +
				  module.name);
	if (options.record)
		options.record(lot);
	// Status 1 means that the analysis has findings, not that the run failed; failures are thrown.
	return analysis.findings.empty() ? 0 : 1;
}

} // namespace camhost
