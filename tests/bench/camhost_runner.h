/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Runs the camhost program as a separate process (under the emulator in
 * the ARM build), with its output collected, in a scratch folder.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace camtest {

struct CamhostResult {
	int status; /* exit status; -1 when the process did not exit normally */
	std::string out;
	std::string err;
};

class ScratchFolder
{
public:
	ScratchFolder();
	~ScratchFolder();
	ScratchFolder(const ScratchFolder &) = delete;
	ScratchFolder &operator=(const ScratchFolder &) = delete;

	const std::string &path() const { return path_; }
	std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
	std::string path_;
};

/* camhost ARGS..., run in cwd (the test's scratch folder). */
CamhostResult run_camhost(const std::vector<std::string> &args, const std::string &cwd);
/* The same with standard output going to stdout_path (for example /dev/full); out stays empty. */
CamhostResult run_camhost_to(const std::vector<std::string> &args, const std::string &cwd,
			     const std::string &stdout_path);
/*
 * The same with every file it writes limited to max_file_bytes
 * (RLIMIT_FSIZE, SIGXFSZ ignored), so that a write fails midway with
 * "File too large".
 */
CamhostResult run_camhost_limited(const std::vector<std::string> &args, const std::string &cwd,
				  uint64_t max_file_bytes);
/* A program with its arguments (argv[0] first, found on PATH), run in cwd. */
CamhostResult run_program(const std::vector<std::string> &argv, const std::string &cwd);

std::vector<uint8_t> read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);
void write_file(const std::string &path, const std::vector<uint8_t> &bytes);
/* Names of the regular files in a folder, sorted. */
std::vector<std::string> files_in(const std::string &dir);

/* <build>/camhost/samples/<module>.bin and camhost/samples/<module>.json. */
std::string sample_image_path(const std::string &module);
std::string sample_description_path(const std::string &module);
std::string library_folder();

/* Sum of bytes first..last, modulo 255, plus 1. */
uint8_t checksum_of(const std::vector<uint8_t> &image, size_t first, size_t last);
uint16_t be16_at(const std::vector<uint8_t> &image, size_t offset);

} // namespace camtest
