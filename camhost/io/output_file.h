/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Output files that appear whole or not at all. Each is written to a
 * temporary file beside its target (".NAME.camhost-XXXXXX") and renamed
 * into place only when the command is complete, so that an interrupted or
 * failed run leaves an earlier file exactly as it was, and two runs
 * writing the same file at once never interleave: the last rename wins,
 * whole. A target that exists and is not a regular file (/dev/null, a
 * FIFO, a terminal) is written directly.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace camhost {

/* An output named on the command line: "--csv" (or nothing) and its path. */
struct output_name {
	std::string option;
	std::string path;
};

/* An output that exists as a regular file, which writing it would replace. */
struct existing_output {
	const output_name *name;
	uint64_t device;
	uint64_t inode;
	uint64_t size;
};

/*
 * Refuses (input_error) an output that names a folder or the same file as
 * another output; returns the outputs that exist as regular files, for
 * refuse_outputs_over_inputs. Called before anything is opened for writing.
 */
std::vector<existing_output> existing_outputs(std::span<const output_name> outputs);

/*
 * Refuses (input_error) an existing output that is one of the input files
 * (the same device and inode), or that holds binary data (a NUL byte, or
 * exactly dump_bytes bytes): reports are text, and such a file is most
 * likely a dump whose name the shell put where a report's name was
 * forgotten. The inputs are looked at on up to jobs threads.
 */
void refuse_outputs_over_inputs(std::span<const existing_output> outputs,
				std::span<const std::string> input_files, uint64_t dump_bytes,
				unsigned jobs = 1);

/* Both checks, before anything is opened for writing. */
void check_outputs(std::span<const output_name> outputs, std::span<const std::string> input_files,
		   uint64_t dump_bytes, unsigned jobs = 1);

class output_file
{
public:
	/* Creates the temporary file; input_error "OPTION: cannot write PATH: reason". */
	explicit output_file(const output_name &name);
	~output_file();
	output_file(const output_file &) = delete;
	output_file &operator=(const output_file &) = delete;

	/* Buffered; a failed write is an input_error with the system's reason. */
	void write(std::string_view text);
	/* Flushes, syncs and closes; still under its temporary name. */
	void finish();
	const std::string &path() const { return name_.path; }

private:
	friend void commit_outputs(std::span<output_file *const> files);
	void flush();
	[[noreturn]] void fail(int error) const;

	output_name name_;
	std::string target_;	/* the file renamed onto: the path with its links resolved */
	std::string temporary_; /* empty when written directly */
	int fd_ = -1;
	std::string buffer_;
	size_t unsynced_ = 0; /* bytes written since the writeback was last started */
	bool committed_ = false;
};

/*
 * One file written whole: bytes to a temporary file beside path, renamed
 * over it once complete, so that a failed write leaves the old file as it
 * was. Throws input_error "cannot write PATH: reason".
 */
void replace_file(const std::string &path, const void *data, size_t size);

/* Renames every finished file into place, in one step as far as an interruption can see. */
void commit_outputs(std::span<output_file *const> files);

/*
 * Removes the temporary files of every output not yet committed. For the
 * thread that handles SIGINT and SIGTERM, just before camhost ends: an
 * output being committed is first completed, and no output is created or
 * committed afterwards.
 */
void remove_pending_outputs() noexcept;

} // namespace camhost
