/* SPDX-License-Identifier: Apache-2.0 */
/*
 * What a benchmark of an EEPROM library runs: one module per family on
 * its built-in sample image, loaded by file name as the camera host does,
 * the host's entry points one at a time, and the copy of the same bytes
 * that stands for the physical limit of the work.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cambench {

enum class entry_kind {
	format,	   /* format_calibration_data */
	items,	   /* get_calibration_items */
	autofocus, /* autofocus_calibration, rear families only */
	round,	   /* the host's sequence: format, items, then autofocus where present */
};

/*
 * full: every block valid, so the side files are written on every call.
 * decode: the export block's flag cleared, so no file is opened and only
 * the decoding is left.
 */
enum class export_path { full, decode };

/* Bytes [offset, offset + length) at documented offsets. */
struct span {
	uint32_t offset;
	uint32_t length;
};

/*
 * The bytes an entry reads from the OTP buffer and writes into the
 * control record and the actuator record, from the documented layouts.
 */
struct entry_traffic {
	std::vector<span> otp_read;
	std::vector<span> record_written;
	std::vector<span> actuator_written;
	/* Side files written whole on the full path, each of the family's export_bytes. */
	uint32_t files_written = 0;

	uint32_t read_bytes() const;
	uint32_t written_bytes() const;
};

struct family {
	const char *name;	 /* the family, as the registry names it */
	const char *module;	 /* the module whose library and sample stand for the family */
	uint32_t export_flag;	 /* documented offset of the exported block's flag byte */
	uint32_t export_bytes;	 /* size of the side file the block becomes */
	const char *export_file; /* its name in the vendor data folder */
	bool has_autofocus;
	entry_traffic (*traffic)(entry_kind entry, export_path path);
};

const std::vector<family> &families();
/* The entries a family's host calls, then round. */
std::vector<entry_kind> entries_of(const family &fam);

const char *entry_name(entry_kind entry);
const char *path_name(export_path path);

/* The log levels measured: none of the gated lines, and all of them. */
inline constexpr int kLogLevels[] = { 0, 5 };
/* "family/entry/path/what", what being "level0", "memcpy" and so on. */
std::string case_name(const family &fam, entry_kind entry, export_path path,
		      const std::string &what);

/*
 * One library loaded at one log level with its record set up, the log
 * discarding its lines and the side files going to a scratch folder.
 * The constructor runs the host's sequence once, so that the log level is
 * resolved and the files exist before anything is measured. Only one may
 * live at a time: the library keeps its log level while it stays loaded.
 */
class workload
{
public:
	workload(const family &fam, export_path path, int log_level);
	~workload();
	workload(const workload &) = delete;
	workload &operator=(const workload &) = delete;

	/* Empty when the library, its symbols and the sample all loaded. */
	const std::string &error() const;

	void call(entry_kind entry);
	/*
	 * The physical reference: memcpy of read bytes out of the OTP buffer
	 * and of written bytes into the record, as many as an entry's
	 * entry_traffic counts.
	 */
	void copy_baseline(uint32_t read, uint32_t written);
	/*
	 * A lower floor: only the stores, written bytes of the record set
	 * without reading anything.
	 */
	void store_baseline(uint32_t written);
	/*
	 * The log calls an entry must make whatever its speed, with the same
	 * format strings and arguments, into the same discarding log: the 87
	 * lines of the format entry of the library that logs every line. False
	 * for the entries that have no such floor (the rear entries log next
	 * to nothing at level 0).
	 */
	bool has_log_baseline(entry_kind entry) const;
	void log_baseline(entry_kind entry);
	/* The side files' share: fopen "wb", one fwrite of bytes, fclose, in the scratch folder. */
	void file_baseline(uint32_t bytes);
	/* Log calls since the last reset_log_calls(). */
	size_t log_calls() const;
	void reset_log_calls();

private:
	struct state;
	static void prepare_log_baseline(state &s);
	std::unique_ptr<state> state_;
};

} // namespace cambench
