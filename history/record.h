/* SPDX-License-Identifier: Apache-2.0 */
/*
 * What the history keeps of one screened lot: the lot (its id, module,
 * station, time, camhost version, limits, yield and bin counts) and each
 * file (name, hashes, identity, bin and failing tests, block verdicts,
 * every quantity the lot computes). Built from the lot's results here, file
 * by file (lot_record_builder), so that the record grows here and the
 * engines stay as they are.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

struct family_layout;

namespace camhost {
struct dump_summary;
struct module_desc;
} // namespace camhost

namespace history {

/* A dump's bin: the lowest-numbered test it fails, or 1. */
inline constexpr int kBinPass = 1, kBinUnreadable = 2, kBinInvalidBlock = 3, kBinCopy = 4,
		     kBinLibraryMismatch = 5;

struct bin_desc {
	int bin;
	const char *name;
};

std::span<const bin_desc> all_bins();
/* "pass", "unreadable", ...; "bin N" for a number the table lacks. */
std::string bin_name(int bin);

struct dump_record {
	std::string file; /* the path as the lot lists it */
	uint64_t bytes = 0;
	/* 16 hex digits (model/content_hash.h, model/calibration_hash.h); none when not a dump. */
	std::optional<std::string> content_hash, calibration_hash;
	std::optional<int> module_id;
	std::optional<std::string> build_date; /* YYYY-MM-DD as the dump stores it */
	std::optional<std::string> identity;   /* the lot's identity text */
	int bin = kBinPass;
	std::vector<std::string> failing; /* one line per failed test */
	std::vector<std::string>
		blocks; /* verdicts as camhost check gives them, per lot_record::blocks; none when not a dump */
	std::vector<std::optional<double>>
		values; /* per lot_record::quantities; none when its block is not valid */
};

struct lot_record {
	std::string id;
	std::string module;
	std::string station;
	std::string screened_at; /* UTC, ISO 8601: 2026-03-01T08:15:00Z */
	std::string camhost_version;
	std::optional<std::string> limits; /* the limits used: none yet */
	size_t files = 0, passed = 0;
	double yield = 0;				/* passed / files */
	std::vector<std::pair<int, size_t>> bin_counts; /* every bin of all_bins(), in order */
	std::vector<std::string> blocks;		/* the module's, in OTP order */
	std::vector<std::string> quantities;		/* the lot's, as camhost lot names them */
	std::vector<dump_record> dumps;
};

/* The failed tests, one a line, as the history keeps them. */
std::string failing_text(const dump_record &dump);

/* What the lot's results do not say. */
struct lot_label {
	std::string id, station, screened_at, camhost_version;
};

/*
 * A lot's record built file by file in input order, as the lot screens
 * them: a file's bin needs only the files before it (a copy is of an
 * earlier file). header() is the lot without its files, with the counts
 * of the files added so far.
 */
class lot_record_builder
{
public:
	lot_record_builder(const camhost::module_desc &module, size_t files,
			   const lot_label &label);
	dump_record add(const camhost::dump_summary &d);
	const lot_record &header() const { return header_; }
	size_t added() const { return added_; }

private:
	const family_layout *layout_;
	lot_record header_;
	size_t added_ = 0;
	std::unordered_map<uint64_t, std::string>
		first_of_content_; /* content hash: the first file's path */
};

/* The current time, UTC, as screened_at holds it. */
std::string utc_now();

} // namespace history
