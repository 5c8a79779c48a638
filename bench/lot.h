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
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/otp_layouts.h"

namespace camhost {

struct lot_context;

struct lot_options {
	const module_desc *module = nullptr;
	std::vector<std::string> inputs; /* files, folders, "-" for paths on stdin */
	std::string glob;		 /* file-name pattern inside folders; empty: all */
	double outlier_mad = 5.0;
	unsigned jobs = 1;
	std::optional<std::string> jsonl, csv, html;
	bool with_library = false;
	std::string lib_dir;
	/* Test hook: the decoder's value of this field is altered before the comparison. */
	std::string alter_field;
	bool timing = false; /* where the cross-check's time went, on stderr */
	/* Called with the results once the other outputs are written (--history, history/). */
	std::function<void(const lot_context &)> record;
};

/* One difference between what the plug-in gave and what the decoder reads. */
struct cross_finding {
	std::string field;
	std::string library;
	std::string decoder;
};

/* What the lot keeps of one input file. */
struct dump_summary {
	std::string path;
	bool is_dump = false;
	std::string reason; /* why it is not a dump */
	uint64_t bytes = 0;
	uint64_t hash = 0;
	uint64_t calibration_hash = 0; /* bench/calibration_hash.h */
	std::string identity; /* empty when the image carries none */
	int module_id = -1;	/* with the identity: its module id and date as check reads them */
	std::string build_date;
	bool valid = false;
	std::vector<std::string> block_status; /* per blocks_of(kind) */
	std::vector<std::string> block_detail; /* for a block that is not valid */
	std::vector<std::string> warnings;
	std::vector<double> values; /* per quantity; NaN when its block is not valid */
	bool cross_checked = false;
	std::vector<cross_finding> cross;
};

/* A decoded quantity that the lot statistics cover, and the block it comes from. */
struct lot_quantity {
	std::string name;
	std::string block;
};

std::vector<lot_quantity> lot_quantities(module_kind kind);
std::vector<double> quantity_values(module_kind kind, const nlohmann::json &check_report);

/* The exit status: 0 clean, 1 findings, 2 bad input (thrown as input_error). */
int run_lot(const lot_options &options, std::istream &paths_in, std::ostream &out);

struct library_check_state;

/*
 * The plug-in, loaded once. start_servers forks the checking processes
 * (call it before starting threads); run sends a dump to one of them,
 * which runs it in a child forked from the load-time state.
 */
class library_check
{
public:
	library_check(const module_desc &module, const std::string &lib_dir,
		      const std::string &alter_field);
	~library_check();
	library_check(const library_check &) = delete;
	library_check &operator=(const library_check &) = delete;

	const std::string &library() const { return library_; }
	void start_servers(unsigned count);
	std::vector<cross_finding> run(const std::vector<uint8_t> &image, unsigned worker) const;
	/* Where the time of a dump went, summed over the runs so far: one line. */
	std::string timing_text() const;

private:
	struct server {
		int pid;
		int requests, responses;
	};
	const module_desc &module_;
	std::string library_;
	std::string alter_field_;
	std::string scratch_;
	library_check_state *state_;
	std::vector<server> servers_;
	struct timing {
		std::atomic<uint64_t> runs{ 0 }, child_ns{ 0 }, call_ns{ 0 }, compare_ns{ 0 };
	};
	mutable timing timing_;
};

} // namespace camhost
