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
 * Writes text to standard output and flushes it. Returns false, with errno
 * left set, when the output could not be written (a full disk, a closed
 * pipe).
 */
bool write_stdout(const std::string &text);

/* write_stdout, throwing output_error with the reason when it fails. */
void print_text(const std::string &text);

} // namespace camhost
