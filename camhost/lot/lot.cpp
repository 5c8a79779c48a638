// SPDX-License-Identifier: Apache-2.0
/*
 * camhost lot: gathers the input files, explains each one on a pool of
 * workers (through the plug-in as well with --with-library), keeps only
 * its summary, and writes the per-file records in path order as soon as
 * every earlier file is done, so that two runs give identical files
 * whatever the number of jobs.
 */
#include "camhost/lot/lot.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/calibration_hash.h"
#include "model/content_hash.h"
#include "camhost/io/file_io.h"
#include "camhost/io/interrupt.h"
#include "camhost/io/kept_until_exit.h"
#include "camhost/check/image_check.h"
#include "camhost/io/input_error.h"
#include "camhost/io/each_index.h"
#include "camhost/lot/limits.h"
#include "camhost/lot/lot_report.h"
#include "camhost/lot/lot_stats.h"
#include "camhost/io/output_file.h"
#include "camhost/io/printable.h"
#include "camhost/lot/release.h"

namespace camhost {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

/* A path to screen, or a path that is a row with the reason it cannot be screened. */
struct lot_input {
	std::string path;
	std::string problem;
};

/* A folder's entry, joined as std::filesystem joins paths: a separator unless the folder has one. */
std::string entry_path(const std::string &folder, const char *name)
{
	std::string path;
	path.reserve(folder.size() + 1 + strlen(name));
	path += folder;
	if (path.back() != '/')
		path += '/';
	path += name;
	return path;
}

enum class entry_kind { file, folder, folder_link };

/*
 * From the folder's listing where it says (d_type), else from the entry
 * itself: a link is what it points to, a link to a folder never walked,
 * and an entry that cannot be looked at is a file, whose read then says why.
 */
entry_kind kind_of(int folder_fd, const dirent &e)
{
	struct stat st {
	};
	bool link = e.d_type == DT_LNK;
	if (e.d_type == DT_UNKNOWN) {
		if (fstatat(folder_fd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
			return entry_kind::file;
		if (S_ISDIR(st.st_mode))
			return entry_kind::folder;
		link = S_ISLNK(st.st_mode);
	}
	if (e.d_type == DT_DIR)
		return entry_kind::folder;
	if (link && fstatat(folder_fd, e.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode))
		return entry_kind::folder_link;
	return entry_kind::file;
}

bool is_dot_or_dot_dot(const char *name)
{
	return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::string folder_problem(int error)
{
	return "cannot read folder: " + std::generic_category().message(error);
}

/*
 * Every file under folder, recursively; a folder that cannot be read is
 * a row with its reason, never skipped. Links to folders are not
 * followed, so that a link cannot walk the lot in a loop. readdir rather
 * than std::filesystem: the walk is on one thread, and this way it takes
 * about half the time.
 */
void add_folder(const std::string &folder, const std::string &glob, std::vector<lot_input> &inputs)
{
	DIR *listing = opendir(folder.c_str());
	if (!listing) {
		inputs.push_back({ folder, folder_problem(errno) });
		return;
	}
	const int fd = dirfd(listing);
	std::vector<std::string> subfolders;
	int read_error = 0;
	for (;;) {
		errno = 0;
		const dirent *e = readdir(listing);
		if (!e) {
			read_error = errno;
			break;
		}
		if (is_dot_or_dot_dot(e->d_name))
			continue;
		const entry_kind kind = kind_of(fd, *e);
		if (kind == entry_kind::folder)
			subfolders.push_back(entry_path(folder, e->d_name));
		if (kind != entry_kind::file)
			continue;
		if (!glob.empty() && fnmatch(glob.c_str(), e->d_name, 0) != 0)
			continue;
		inputs.push_back({ entry_path(folder, e->d_name), "" });
	}
	closedir(listing);
	if (read_error)
		inputs.push_back({ folder, folder_problem(read_error) });
	for (const std::string &sub : subfolders)
		add_folder(sub, glob, inputs);
}

/* Files as given, folders walked, "-" read as one path a line; sorted, each once. */
std::vector<lot_input> collect_inputs(const lot_options &options, std::istream &paths_in)
{
	std::vector<lot_input> inputs;
	for (const std::string &input : options.inputs) {
		std::error_code ec;
		if (input == "-") {
			std::string line;
			while (std::getline(paths_in, line))
				if (!line.empty())
					inputs.push_back({ line, "" });
		} else if (fs::is_directory(input, ec)) {
			add_folder(input, options.glob, inputs);
		} else {
			inputs.push_back({ input, "" });
		}
	}
	std::sort(inputs.begin(), inputs.end(),
		  [](const lot_input &a, const lot_input &b) { return a.path < b.path; });
	inputs.erase(std::unique(inputs.begin(), inputs.end(),
				 [](const lot_input &a, const lot_input &b) {
					 return a.path == b.path;
				 }),
		     inputs.end());
	return inputs;
}

/* A file's lines in the outputs written as the lot is screened, dropped once written. */
struct file_lines {
	std::string record;  /* the JSONL line */
	std::string csv_row; /* the CSV row, without its bin columns */
};

struct file_result {
	dump_summary summary;
	file_lines lines;
};

/* Every calibration block of the dump valid, so that its data can be a copy of another's. */
bool calibration_valid(const family_layout &layout, std::span<const block_state> states)
{
	const std::span<const layout_block> blocks = layout.blocks;
	for (size_t b = 0; b < blocks.size(); b++)
		if (!holds_identity(layout, blocks[b]) && !states[b].valid())
			return false;
	return true;
}

/* A dump screened while the plug-in may still be running it: what the rest of its screening needs. */
struct dump_in_hand {
	file_result r;
	std::vector<uint8_t> bytes;
	std::vector<block_state> states;
	grid_summaries grids;
	library_check::pending cross_check;
};

/*
 * The first half of screen_file: the file read, handed to the plug-in and
 * screened. The input's path moves into the summary: the lot holds each
 * path once.
 */
dump_in_hand screen_dump(const lot_screening &screening, lot_input &input,
			 const library_check *checker, unsigned worker)
{
	const family_layout &layout = screening.layout();
	dump_in_hand h;
	dump_summary &d = h.r.summary;
	d.path = std::move(input.path);
	const uint32_t needed = layout.image_bytes;
	std::vector<uint8_t> &bytes = h.bytes;
	uint64_t size = 0;
	/* Only the bytes the host reads, however large the file. */
	const std::string problem = !input.problem.empty()
					    ? input.problem
					    : read_regular_prefix(d.path, needed, bytes, size);
	if (!problem.empty()) {
		d.reason = input.problem.empty() ? "cannot read: " + problem : problem;
	} else {
		d.bytes = size;
		if (bytes.size() < needed)
			d.reason = std::to_string(bytes.size()) + " bytes; a " + layout.title +
				   " image has " + std::to_string(needed);
	}
	if (!d.reason.empty())
		return h;
	d.is_dump = true;
	/*
	 * The plug-in runs the dump in the checking process while this thread
	 * screens it. Only a failed allocation could throw in between, and it
	 * ends the lot.
	 */
	if (checker)
		h.cross_check = checker->begin(bytes, worker);
	d.hash = content_hash(bytes);
	std::vector<block_state> &states = h.states;
	states.resize(layout.blocks.size());
	screening.read_states(bytes, states);
	d.valid = std::all_of(states.begin(), states.end(),
			      [](const block_state &s) { return s.valid(); });
	for (size_t b = 0; b < states.size(); b++) {
		d.block_status.push_back(status_of(states[b]));
		if (!states[b].valid())
			d.block_faults.push_back({ static_cast<uint32_t>(b), states[b] });
	}
	read_grid_summaries(bytes, layout, h.grids);
	screening.warnings(bytes, states, h.grids, d.warnings);
	dump_identity id = screening.identity(bytes, states);
	d.identity = std::move(id.text);
	d.build_date = std::move(id.date);
	d.module_id = id.module_id;
	d.calibration_valid = calibration_valid(layout, states);
	d.calibration_hash = calibration_hash(layout, bytes);
	d.values.resize(screening.quantities().size());
	screening.values(bytes, states, h.grids, d.values);
	return h;
}

/* The second half: the plug-in's findings collected, and the dump's record and row. */
file_result finish_dump(const lot_options &options, const lot_screening &screening,
			const check_plan *check, const library_check *checker, unsigned worker,
			dump_in_hand h)
{
	const family_layout &layout = screening.layout();
	file_result &r = h.r;
	dump_summary &d = r.summary;
	if (d.is_dump && checker) {
		d.cross = checker->end(std::move(h.cross_check), worker);
		d.cross_checked = true;
	}
	/* check's report of the dump is written only into the record that carries it. */
	if (options.jsonl)
		r.lines.record = d.is_dump ? dump_record_text(d, check, h.bytes, h.states, h.grids)
					   : dump_record_text(d, nullptr, {}, {}, {});
	if (options.csv)
		r.lines.csv_row = lot_csv_row(d, layout, screening.quantities().size());
	return std::move(r);
}

file_result screen_file(const lot_options &options, const lot_screening &screening,
			const check_plan *check, lot_input &input, const library_check *checker,
			unsigned worker)
{
	return finish_dump(options, screening, check, checker, worker,
			   screen_dump(screening, input, checker, worker));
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
		if (done != total_ && now - last_ < std::chrono::milliseconds(200))
			return;
		last_ = now;
		const double seconds = std::chrono::duration<double>(now - start_).count();
		const double rate = seconds > 0 ? double(done) / seconds : 0.0;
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

/*
 * The median module's lens-shading gains, read again from its file: the
 * grid fields the family's description screens for their shading
 * (<family>/layout.h, screened), each as its field says.
 */
std::vector<shading_grid> median_grids(const module_desc &module,
				       const std::vector<dump_summary> &dumps,
				       const lot_analysis &a)
{
	std::vector<shading_grid> grids;
	if (!a.median_module)
		return grids;
	const family_layout &layout = *module.layout;
	std::vector<uint8_t> bytes;
	uint64_t size = 0;
	if (!read_regular_prefix(dumps[*a.median_module].path, layout.image_bytes, bytes, size)
		     .empty() ||
	    bytes.size() < layout.image_bytes)
		return grids;
	for (const layout_screen &s : layout.screened) {
		if (s.statistic != screen_statistic::shading)
			continue;
		const layout_field &f = *find_layout_field(layout.fields, s.key, s.name);
		shading_grid g{ f.label ? f.label : f.name, std::vector<double>(f.count) };
		for (uint32_t i = 0; i < f.count; i++)
			g.points[i] = stored_value(bytes, f, i);
		grids.push_back(std::move(g));
	}
	return grids;
}

/* The outputs asked for, each refused before anything is written when it would destroy an input. */
struct lot_outputs {
	std::unique_ptr<output_file> jsonl, csv, html, summary, tests_csv;

	std::vector<output_file *> all() const
	{
		std::vector<output_file *> files;
		for (output_file *f :
		     { jsonl.get(), csv.get(), html.get(), summary.get(), tests_csv.get() })
			if (f)
				files.push_back(f);
		return files;
	}
};

/* An input that is not a dump (the limits file) is kept whole too: no output may be it. */
void refuse_output_onto(const std::vector<output_name> &names, const std::string &input,
			const char *what)
{
	struct stat in {
	};
	if (stat(input.c_str(), &in) != 0)
		return;
	for (const output_name &n : names) {
		struct stat out {
		};
		if (stat(n.path.c_str(), &out) == 0 && out.st_dev == in.st_dev &&
		    out.st_ino == in.st_ino)
			throw input_error(n.option + " " + printable_text(n.path) + ": is " + what +
					  " " + printable_text(input) +
					  "; writing it would destroy it");
	}
}

std::vector<output_name> output_names(const lot_options &options)
{
	std::vector<output_name> names;
	for (const auto &[option, path] :
	     { std::pair{ "--jsonl", &options.jsonl }, std::pair{ "--csv", &options.csv },
	       std::pair{ "--html", &options.html }, std::pair{ "--summary", &options.summary },
	       std::pair{ "--tests-csv", &options.tests_csv } })
		if (*path)
			names.push_back({ option, **path });
	return names;
}

/* The files an existing output is checked against: the inputs that name a file. */
std::vector<std::string> input_files(const std::vector<lot_input> &inputs)
{
	std::vector<std::string> files;
	for (const lot_input &i : inputs)
		if (i.problem.empty())
			files.push_back(i.path);
	return files;
}

/* Every output refused that would destroy an input, then each created beside its target. */
lot_outputs open_outputs(const lot_options &options, const std::vector<output_name> &names,
			 const std::vector<existing_output> &existing,
			 const std::vector<std::string> &files, unsigned jobs)
{
	refuse_outputs_over_inputs(existing, files, options.module->layout->image_bytes, jobs);
	if (options.limits)
		refuse_output_onto(names, *options.limits, "the limits file");
	lot_outputs out;
	for (const output_name &n : names) {
		auto file = std::make_unique<output_file>(n);
		(n.option == std::string("--jsonl")	  ? out.jsonl
		 : n.option == std::string("--csv")	  ? out.csv
		 : n.option == std::string("--summary")	  ? out.summary
		 : n.option == std::string("--tests-csv") ? out.tests_csv
							  : out.html) = std::move(file);
	}
	return out;
}

std::string shown_number(double v)
{
	char text[32];
	snprintf(text, sizeof(text), "%g", v);
	return text;
}

void validate(const lot_options &options)
{
	if (!(options.outlier_mad > 0) || !std::isfinite(options.outlier_mad))
		throw input_error("--outlier-mad: expected a positive finite number, found " +
				  shown_number(options.outlier_mad));
	if (options.jobs < 1 || options.jobs > kMaxJobs)
		throw input_error("--jobs: expected a number of jobs from 1 to " +
				  std::to_string(kMaxJobs) + ", found " +
				  std::to_string(options.jobs));
	if (!(options.min_yield >= 0 && options.min_yield <= 100))
		throw input_error("--min-yield: expected a percentage from 0 to 100, found " +
				  shown_number(options.min_yield));
	if (!options.limits && options.summary)
		throw input_error("--summary: needs --limits FILE");
	if (!options.limits && options.tests_csv)
		throw input_error("--tests-csv: needs --limits FILE");
	if (!options.limits && options.baseline)
		throw input_error("--baseline: needs --limits FILE");
}

/*
 * Files a worker screens at a time: enough that the lock is rare, few
 * enough that every job has runs to take and a record waits little for
 * the runs before it.
 */
size_t run_length(size_t files, unsigned jobs)
{
	constexpr size_t kLongestRun = 64;
	return std::clamp<size_t>(files / (size_t(jobs) * 8), 1, kLongestRun);
}

/*
 * Runs a job may screen beyond the last one written: enough that no worker
 * waits on the writer's hiccups, few enough that the records waiting to be
 * written stay a few megabytes. A million dumps' JSONL is 3 GB, and the
 * disk takes it more slowly than four workers make it.
 */
constexpr size_t kRunsAheadPerJob = 8;

/* The reference lot's dumps whose blocks are all valid, screened as the lot is, without the plug-in. */
std::vector<dump_summary> screen_baseline(const lot_options &options)
{
	const std::string &path = *options.baseline;
	std::error_code ec;
	if (!fs::exists(path, ec))
		throw input_error("--baseline " + path + ": no such file or folder");
	lot_options reference;
	reference.module = options.module;
	reference.inputs = { path };
	reference.glob = options.glob;
	reference.jobs = options.jobs;
	std::istringstream no_paths;
	std::vector<dump_summary> dumps = screen_lot(reference, no_paths);
	std::erase_if(dumps, [](const dump_summary &d) { return !d.is_dump || !d.valid; });
	if (dumps.empty())
		throw input_error("--baseline " + path + ": no valid dump of " +
				  options.module->name);
	return dumps;
}

} // namespace

std::vector<dump_summary> screen_lot(const lot_options &options, std::istream &paths_in)
{
	validate(options);
	std::vector<lot_input> inputs = collect_inputs(options, paths_in);
	std::vector<dump_summary> dumps(inputs.size());
	const lot_screening screening(*options.module->layout);
	for_each_index(inputs.size(), static_cast<unsigned>(options.jobs), [&](size_t i) {
		dumps[i] = screen_file(options, screening, nullptr, inputs[i], nullptr, 0).summary;
	});
	return dumps;
}

int run_lot(const lot_options &options, std::istream &paths_in)
{
	const module_desc &module = *options.module;
	validate(options);
	const std::vector<test_limit> limits = options.limits ? read_limits(module, *options.limits)
							      : std::vector<test_limit>();
	const std::vector<dump_summary> reference = options.baseline ? screen_baseline(options)
								     : std::vector<dump_summary>();
	std::vector<lot_input> inputs = collect_inputs(options, paths_in);
	if (inputs.empty())
		throw input_error("no dump found: the inputs hold no files" +
				  (options.glob.empty() ? std::string()
							: " matching --glob " + options.glob));
	const unsigned jobs = static_cast<unsigned>(
		std::min<int64_t>(options.jobs, static_cast<int64_t>(inputs.size())));
	/*
	 * The plug-in before any output, so that one that cannot be loaded
	 * leaves nothing written; its checking processes forked while camhost
	 * has one thread.
	 */
	std::unique_ptr<library_check> checker;
	if (options.with_library) {
		checker = std::make_unique<library_check>(options);
		checker->start_servers(jobs);
	}
	/* From here on SIGINT and SIGTERM remove what is half-written, then end camhost. */
	interrupt_guard interrupts;
	interrupts.set_cleanup([checker = checker.get()] {
		remove_pending_outputs();
		if (checker)
			checker->stop();
	});
	/*
	 * The outputs are checked against the inputs while the workers screen,
	 * and opened only once nothing they would replace is an input: a
	 * refusal still comes before anything is opened for writing. The
	 * paths are copied first, as the workers move them into the summaries.
	 */
	const std::vector<output_name> names = output_names(options);
	const std::vector<existing_output> existing = existing_outputs(names);
	std::vector<std::string> checked_inputs;
	if (!existing.empty())
		checked_inputs = input_files(inputs);
	const size_t total = inputs.size();

	/*
	 * Each worker takes a run of files at a time and screens them into
	 * their own results, then marks the run done; it waits on another
	 * thread only when it is kRunsAheadPerJob runs a job ahead of the
	 * writing, and wakes this one only when it waits for that very run: on
	 * a virtual machine, a sleeping thread woken costs more than a run of
	 * dumps. This thread moves the summaries into place and
	 * writes the records and CSV rows in path order, a run as soon as
	 * every earlier run is done, each with its bin: the lot's memory is
	 * first touched here, while the workers screen, not before they start.
	 */
	const lot_screening screening(*module.layout);
	const check_plan check(module);
	std::vector<dump_summary> dumps;
	dumps.reserve(inputs.size());
	const size_t run = run_length(inputs.size(), jobs);
	const size_t runs = (inputs.size() + run - 1) / run;
	std::vector<std::vector<file_result>> screened(runs);
	std::vector<std::atomic<uint8_t>> done(runs);
	std::atomic<size_t> next{ 0 };
	/* The runs below this may be started; it moves on as runs are written. */
	const size_t ahead = size_t(jobs) * kRunsAheadPerJob;
	std::atomic<size_t> startable{ std::min(runs, ahead) };
	std::mutex failure_lock;
	std::exception_ptr worker_failure;
	auto work = [&](unsigned worker) {
		for (size_t k; (k = next.fetch_add(1)) < runs;) {
			for (size_t s; k >= (s = startable.load(std::memory_order_acquire));)
				startable.wait(s, std::memory_order_acquire);
			std::vector<file_result> results;
			try {
				const size_t end = std::min(inputs.size(), (k + 1) * run);
				results.reserve(end - k * run);
				/*
				 * With the plug-in, each dump goes to the worker before
				 * the one before it is collected, so that the worker
				 * finds its next dump waiting rather than waiting for
				 * camhost.
				 */
				const auto finish = [&](dump_in_hand h) {
					results.push_back(finish_dump(options, screening, &check,
								      checker.get(), worker,
								      std::move(h)));
				};
				std::optional<dump_in_hand> held;
				for (size_t i = k * run; i < end; i++) {
					dump_in_hand h = screen_dump(screening, inputs[i],
								     checker.get(), worker);
					if (held)
						finish(std::move(*held));
					if (checker)
						held = std::move(h);
					else
						finish(std::move(h));
				}
				if (held)
					finish(std::move(*held));
			} catch (...) {
				const std::lock_guard<std::mutex> guard(failure_lock);
				if (!worker_failure)
					worker_failure = std::current_exception();
			}
			screened[k] = std::move(results);
			done[k].store(1, std::memory_order_release);
			done[k].notify_one();
		}
	};
	std::vector<std::thread> workers;
	for (unsigned j = 0; j < jobs; j++)
		workers.emplace_back(work, j);
	auto stop_workers = [&] {
		next = runs;
		startable.store(runs, std::memory_order_release);
		startable.notify_all();
		for (std::thread &t : workers)
			t.join();
		workers.clear();
	};

	bin_tracker binning(module, limits);
	std::vector<dump_bin> bins;
	progress_line progress(total);
	lot_outputs outputs;
	try {
		outputs = open_outputs(options, names, existing, checked_inputs, jobs);
		std::vector<std::string>().swap(checked_inputs);
		if (outputs.csv)
			outputs.csv->write(
				lot_csv_header(*module.layout, options.limits.has_value()));
		if (options.record)
			options.record->start(module, total);
		for (size_t k = 0; k < runs; k++) {
			done[k].wait(0, std::memory_order_acquire);
			{
				const std::lock_guard<std::mutex> guard(failure_lock);
				if (worker_failure)
					std::rethrow_exception(worker_failure);
			}
			std::vector<file_result> results = std::move(screened[k]);
			for (size_t i = k * run; i < std::min(inputs.size(), (k + 1) * run); i++) {
				file_result &r = results[i - k * run];
				dumps.push_back(std::move(r.summary));
				if (options.limits)
					bins.push_back(binning.next(dumps[i]));
				if (outputs.jsonl) {
					const std::string &record = r.lines.record;
					if (options.limits)
						outputs.jsonl->write(
							with_bin_fields(record, bins.back()));
					else
						outputs.jsonl->write(record);
					outputs.jsonl->write("\n");
				}
				if (outputs.csv) {
					std::string &row = r.lines.csv_row;
					if (options.limits)
						append_csv_bin(row, bins.back());
					row += '\n';
					outputs.csv->write(row);
				}
				if (options.record)
					options.record->dump(i, dumps[i]);
				progress.update(i + 1);
			}
			startable.store(std::min(runs, k + 1 + ahead), std::memory_order_release);
			startable.notify_all();
		}
	} catch (...) {
		stop_workers();
		throw;
	}
	stop_workers();
	/* Their paths are in the summaries now. */
	std::vector<lot_input>().swap(inputs);

	const lot_analysis analysis = analyse_lot(module, dumps, options.outlier_mad,
						  static_cast<unsigned>(options.jobs));
	const reference_lot baseline{ options.baseline.value_or(""), reference };
	/* Released only against limits: its build-date order is time on one thread. */
	std::optional<lot_release> release;
	if (options.limits)
		release = release_lot(dumps, std::move(bins), limits, options.min_yield,
				      options.baseline ? &baseline : nullptr);
	const lot_context lot{ module,
			       dumps,
			       analysis,
			       options.outlier_mad,
			       checker ? checker->library() : std::string(),
			       release ? &*release : nullptr,
			       static_cast<unsigned>(options.jobs) };
	if (checker && options.timing)
		fputs(checker->timing_text().c_str(), stderr);
	if (outputs.html)
		outputs.html->write(lot_html(lot, median_grids(module, dumps, analysis)));
	if (outputs.tests_csv)
		outputs.tests_csv->write(release_tests_csv(*release));
	if (outputs.summary)
		outputs.summary->write(
			release_summary(*release, dumps)
				.dump(2, ' ', false, json::error_handler_t::replace) +
			'\n');
	/* Every output complete before any replaces its earlier file. */
	const std::vector<output_file *> files = outputs.all();
	for (output_file *f : files)
		f->finish();
	commit_outputs(files);
	/* Released against limits, the verdict comes first and decides the status. */
	print_text(release ? verdict_line(module, *release) + lot_text(lot) +
				     release_text(*release, dumps)
			   : lot_text(lot));
	if (analysis.dumps == 0)
		throw input_error("no dump found: none of the " + std::to_string(dumps.size()) +
				  " files is a " + module.layout->title + " image of " +
				  module.name);
	if (options.record)
		options.record->lot(lot);
	const int status = release ? (release->passes ? 0 : 1)
				   : (analysis.findings.empty() ? 0 : 1);
	keep_until_exit(std::move(dumps));
	return status;
}

} // namespace camhost
