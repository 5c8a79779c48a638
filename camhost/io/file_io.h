/* SPDX-License-Identifier: Apache-2.0 */
/*
 * File access for camhost commands: sizes from stat, bounded reads (an
 * EEPROM image is never read beyond the bytes the host reads, however
 * large the file), whole writes, and failures that carry the system's
 * reason ("cannot read image x.bin: Permission denied").
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace camhost {

/* The system's reason for errno, as strerror gives it. */
std::string system_reason(int error);

/* A path without its trailing slashes: "lot/" names the folder lot. */
std::string without_trailing_slashes(std::string path);

/*
 * Size of a regular file, from stat (symbolic links followed). what names
 * the file in messages ("image x.bin", "x.json"); throws input_error with
 * "cannot read <what>: <reason>" when it is missing, unreadable or not a
 * regular file.
 */
uint64_t regular_file_size(const std::string &path, const std::string &what);

/* The same without throwing: empty and the size, or the reason. */
std::string regular_file_problem(const std::string &path, uint64_t &size);

/*
 * The first bytes of a regular file, at most max, and its size from stat:
 * without throwing, empty or the reason there are none ("Permission
 * denied", "a folder, not a file"). However large the file, no more than
 * max bytes are read.
 */
std::string read_regular_prefix(const std::string &path, uint32_t max, std::vector<uint8_t> &bytes,
				uint64_t &size);

/* Bytes [offset, offset + length) of a file; throws input_error when it has fewer. */
std::vector<uint8_t> read_file_range(const std::string &path, const std::string &what,
				     uint64_t offset, uint32_t length);

/* A whole text file (descriptions). */
std::string read_text_file(const std::string &path, const std::string &what);

/* Creates or truncates path and writes bytes; throws input_error with the reason. */
void write_file(const std::string &path, const std::string &what, const void *data, size_t size);

/*
 * A folder filled in a temporary folder beside its target and put in the
 * target's place only when complete: commit() swaps the two, so that the
 * target is never seen half written, and removes what the target held.
 * Until then the target stays as it was; a staged folder that is never
 * committed is removed with its contents. The target must be a folder or
 * absent; its parent folders are created. what names it in messages
 * ("-o lot: a file, not a folder"); throws input_error.
 */
class staged_folder
{
public:
	staged_folder(const std::string &target, const std::string &what);
	~staged_folder();
	staged_folder(const staged_folder &) = delete;
	staged_folder &operator=(const staged_folder &) = delete;

	/* Where the files go until commit(). */
	const std::string &path() const { return stage_; }
	void commit();

private:
	std::string target_, what_, stage_;
	bool committed_ = false;
};

/*
 * Removes a folder and everything under it. Symbolic links inside are
 * removed as links, never followed. False, with errno set, on failure.
 */
bool remove_tree(const std::string &path);

/*
 * Writes text to standard output and flushes it. Returns false, with errno
 * left set, when the output could not be written (a full disk, a closed
 * pipe).
 */
bool write_stdout(const std::string &text);

/* write_stdout, throwing output_error with the reason when it fails. */
void print_text(const std::string &text);

} // namespace camhost
