/* SPDX-License-Identifier: Apache-2.0 */
/*
 * camhost lot: screens a production lot of EEPROM dumps of one module.
 * Every file is explained as check explains it; the lot gets statistics
 * of every decoded quantity, robust outliers, duplicates and block counts;
 * with --with-library each dump also goes through the module's plug-in
 * and every record is compared with the independent decoder.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/modules.h"
#include "model/quantities.h"

namespace camhost {

struct lot_context;
struct dump_summary;

/*
 * Where a lot's results go besides its outputs (--history, history/): the
 * number of files before screening, each file's results in input order as
 * soon as it and all before it are screened, then the whole lot once the
 * other outputs are written. A lot that fails never reaches lot().
 */
class lot_sink
{
public:
	virtual ~lot_sink() = default;
	virtual void start(const module_desc &module, size_t files) = 0;
	virtual void dump(size_t index, const dump_summary &d) = 0;
	virtual void lot(const lot_context &lot) = 0;
};

struct lot_options {
	const module_desc *module = nullptr;
	std::vector<std::string> inputs; /* files, folders, "-" for paths on stdin */
	std::string glob;		 /* file-name pattern inside folders; empty: all */
	double outlier_mad = 5.0;
	int64_t jobs = 1; /* 1 to kMaxJobs; checked by run_lot */
	std::optional<std::string> jsonl, csv, html;
	/* Release against limits (camhost/lot/limits.h): the verdict, bins and yield. */
	std::optional<std::string> limits, summary, tests_csv;
	/* With limits: a reference lot, walked as the inputs are, to compare the lot with. */
	std::optional<std::string> baseline;
	double min_yield = 100.0; /* percent; checked by run_lot */
	bool with_library = false;
	std::string lib_dir;
	/* Seconds one dump may take in the plug-in, as given; none: kDefaultDumpTimeout. */
	std::optional<std::string> dump_timeout;
	/* Test hook: the decoder's value of this field is altered before the comparison. */
	std::string alter_field;
	bool timing = false; /* where the cross-check's time went, on stderr */
	std::shared_ptr<lot_sink> record;
};

inline constexpr unsigned kMaxJobs = 1024;

/* One difference between what the plug-in gave and what the decoder reads. */
struct cross_finding {
	std::string field;
	std::string library;
	std::string decoder;
};

/*
 * Each block's status, a byte a block in the layout's order. The lot
 * history's record (history/record.cpp) takes them as check's words.
 */
struct block_verdicts : std::vector<block_status> {
	operator std::vector<std::string>() const
	{
		std::vector<std::string> words;
		for (block_status s : *this)
			words.push_back(block_status_name(s));
		return words;
	}
};

/*
 * What the lot keeps of one input file, between screening it and the
 * lot's outputs: for a valid dump a few hundred bytes, mostly its values,
 * and little more for a damaged one (docs/performance.md, "Screening a lot").
 */
struct dump_summary {
	std::string path;
	bool is_dump = false;
	std::string reason; /* why it is not a dump */
	uint64_t bytes = 0;
	uint64_t hash = 0;
	std::string identity;	/* empty when the image carries none */
	std::string build_date; /* "YYYY-MM-DD" of the identity; empty when there is none */
	/* Hash of every calibration block (identity aside), and whether all of them are valid. */
	uint64_t calibration_hash = 0;
	bool calibration_valid = false;
	int module_id = -1; /* with the identity: its module id as check reads it */
	bool valid = false;
	block_verdicts block_status; /* per block of the layout */
	/* Each block that is not valid, in block order: its detail line is worded when shown. */
	std::vector<block_fault> block_faults;
	std::vector<std::string> warnings;
	std::vector<double> values; /* per quantity; NaN when its block is not valid */
	bool cross_checked = false;
	std::vector<cross_finding> cross;
};

/*
 * Screens the lot and prints its summary. The exit status: 0 clean, 1
 * findings; bad input is thrown as input_error (status 2), a failed
 * standard output as output_error (3). It ends camhost's lot command: the
 * lot's summaries are kept until camhost exits (camhost/io/kept_until_exit.h).
 */
int run_lot(const lot_options &options, std::istream &paths_in);

/* Every input file screened as run_lot screens it, in path order, with no outputs and no plug-in. */
std::vector<dump_summary> screen_lot(const lot_options &options, std::istream &paths_in);

struct library_check_state;

/* Far above the 25 ms a dump takes under qemu-arm on a loaded two-core machine. */
inline constexpr double kDefaultDumpTimeout = 20.0;

/*
 * The plug-in, loaded once. start_servers forks the checking processes
 * (call it before starting threads); run sends a dump to one of them,
 * whose worker runs it from the load-time state (camhost/run/library_state.h),
 * and which replaces a worker that crashes or takes longer than the dump
 * timeout. stop() ends the checking
 * processes and their workers and removes the scratch folder; it may be
 * called from any thread, while runs are in flight, and more than once.
 */
class library_check
{
public:
	/* Throws input_error on a bad --dump-timeout or a library that cannot be loaded. */
	explicit library_check(const lot_options &options);
	~library_check();
	library_check(const library_check &) = delete;
	library_check &operator=(const library_check &) = delete;

	const std::string &library() const { return library_; }
	void start_servers(unsigned count);
	/*
	 * A dump's check in two halves, so that camhost screens the dump while
	 * the plug-in runs it: begin hands the image to the job's worker, end
	 * waits for its findings. A job may begin its next dump before it ends
	 * this one, so that the worker finds it waiting; ends come in the order
	 * of the begins. An image larger than the module's is not run: a
	 * "library" finding says so.
	 */
	struct pending {
		std::vector<cross_finding> findings; /* when it was not handed over */
		bool sent = false;
	};
	pending begin(std::span<const uint8_t> image, unsigned worker) const;
	std::vector<cross_finding> end(pending check, unsigned worker) const;
	/* Both halves, one after the other. */
	std::vector<cross_finding> run(std::span<const uint8_t> image, unsigned worker) const
	{
		return end(begin(image, worker), worker);
	}
	void stop() noexcept;
	/* Where the time of a dump went, summed over the runs so far: one line. */
	std::string timing_text() const;

private:
	struct server {
		int pid;
		int channel; /* requests out, results in */
	};
	const module_desc &module_;
	std::string library_;
	std::string alter_field_;
	double timeout_s_;
	std::string scratch_;
	library_check_state *state_;
	std::vector<server> servers_;
	/* A dump handed to a worker and not yet answered; kept to hand it to the next worker. */
	struct sent_dump {
		std::vector<uint8_t> image;
		/* Why it could not be handed on, when sent is false. */
		std::vector<cross_finding> findings;
		bool sent = true;
	};
	/* A job's worker, to which camhost sends that job's dumps itself; socket -1: none yet. */
	struct worker_link {
		int socket = -1;
		uint64_t started_ns = 0; /* when the worker took up the first dump in flight */
		std::deque<sent_dump> in_flight; /* oldest first */
	};
	mutable std::vector<worker_link> links_;
	void hand_on(worker_link &link, unsigned worker) const;
	/* The pipe whose closing tells every server to stop; its write end is -1 once closed. */
	int stop_read_ = -1, stop_write_ = -1;
	std::mutex stop_lock_;
	struct timing {
		std::atomic<uint64_t> runs{ 0 }, worker_ns{ 0 }, restore_ns{ 0 }, call_ns{ 0 },
			compare_ns{ 0 };
	};
	mutable timing timing_;
};

} // namespace camhost
