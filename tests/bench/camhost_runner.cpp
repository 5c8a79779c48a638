// SPDX-License-Identifier: Apache-2.0
#include "tests/bench/camhost_runner.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace camtest {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder()
{
	std::string pattern = (fs::temp_directory_path() / "camhost-test-XXXXXX").string();
	// mkdtemp replaces the X's in place, hence the modifiable string, and creates the folder. A
	// test cannot go on without one, so failure aborts.
	if (!mkdtemp(pattern.data()))
		abort();
	path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
	// With an error code remove_all reports failure there instead of throwing, which a destructor
	// must not do.
	std::error_code ignored;
	fs::remove_all(path_, ignored);
}

namespace {

/* The emulator's words, separated by '|'. */
std::vector<std::string> emulator_words()
{
	// Empty words are dropped, so "a||b" gives a and b, and an empty setting gives no words:
	// camhost then runs directly.
	std::vector<std::string> words;
	std::stringstream list(CAMHOST_EMULATOR);
	std::string word;
	while (std::getline(list, word, '|'))
		if (!word.empty())
			words.push_back(word);
	return words;
}

std::string slurp(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

namespace {

// Forks, redirects the child's output to files, waits, then reads them back. Files, unlike pipes,
// cannot fill up and block the child while the parent waits.
CamhostResult run_words(std::vector<std::string> words, const std::string &cwd,
			const std::string &stdout_path, rlim_t max_file_bytes = RLIM_INFINITY)
{
	// argv points into words, which must stay unchanged until the exec.
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);

	// The leading dot keeps these files out of files_in().
	const std::string out_path = stdout_path.empty() ? cwd + "/.camhost-stdout" : stdout_path;
	const std::string err_path = cwd + "/.camhost-stderr";
	const pid_t pid = fork();
	if (pid == 0) {
		// Opened before chdir, so a relative path refers to the caller's folder, not to cwd.
		const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0)
			_exit(127);
		dup2(out, STDOUT_FILENO);
		dup2(err, STDERR_FILENO);
		// An ignored signal stays ignored across exec, so an oversized write returns an error
		// instead of killing the program. The limit also covers the captured output files.
		const struct rlimit limit = { max_file_bytes, max_file_bytes };
		if (max_file_bytes != RLIM_INFINITY &&
		    (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0))
			_exit(127);
		// Returns just on failure. _exit keeps the child from flushing stdio buffers copied from
		// the parent; the caller sees status 127.
		execvp(argv[0], argv.data());
		_exit(127);
	}
	int status = 0;
	if (pid < 0 || waitpid(pid, &status, 0) != pid)
		return { -1, "", "fork or wait failed" };
	CamhostResult result{ WIFEXITED(status) ? WEXITSTATUS(status) : -1,
			      stdout_path.empty() ? slurp(out_path) : "", slurp(err_path) };
	// A path given by the caller is left in place: it may be a device or a file the test still
	// reads.
	if (stdout_path.empty())
		unlink(out_path.c_str());
	unlink(err_path.c_str());
	return result;
}

std::vector<std::string> camhost_words(const std::vector<std::string> &args)
{
	std::vector<std::string> words = emulator_words();
	words.push_back(CAMHOST_PATH);
	words.insert(words.end(), args.begin(), args.end());
	return words;
}

} // namespace

CamhostResult run_camhost(const std::vector<std::string> &args, const std::string &cwd)
{
	return run_words(camhost_words(args), cwd, "");
}

CamhostResult run_camhost_to(const std::vector<std::string> &args, const std::string &cwd,
			     const std::string &stdout_path)
{
	return run_words(camhost_words(args), cwd, stdout_path);
}

CamhostResult run_camhost_limited(const std::vector<std::string> &args, const std::string &cwd,
				  uint64_t max_file_bytes)
{
	return run_words(camhost_words(args), cwd, "", rlim_t(max_file_bytes));
}

// The words run as given, without the emulator.
CamhostResult run_program(const std::vector<std::string> &argv, const std::string &cwd)
{
	return run_words(argv, cwd, "");
}

std::vector<uint8_t> read_file(const std::string &path)
{
	// A file that cannot be opened gives an empty vector, not an error.
	std::ifstream in(path, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string &path, const std::string &text)
{
	std::ofstream(path, std::ios::binary) << text;
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
	std::ofstream out(path, std::ios::binary);
	out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> files_in(const std::string &dir)
{
	std::vector<std::string> names;
	std::error_code ec;
	// An unreadable folder gives an empty list. Names are sorted because directory order is
	// unspecified.
	for (const auto &entry : fs::directory_iterator(dir, ec))
		if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
			names.push_back(entry.path().filename().string());
	std::sort(names.begin(), names.end());
	return names;
}

std::string sample_image_path(const std::string &module)
{
	return std::string(CAMHOST_SAMPLE_DIR) + "/" + module + ".bin";
}

std::string sample_description_path(const std::string &module)
{
	return std::string(CAMCAL_SOURCE_DIR) + "/camhost/samples/" + module + ".json";
}

std::string library_folder()
{
	return CAMCAL_LIB_DIR;
}

// last is included. The result lies in 1 to 255, never 0: bytes 200 and 100 sum to 300, which
// gives 45 + 1 = 46. An offset past the image throws through at().
uint8_t checksum_of(const std::vector<uint8_t> &image, size_t first, size_t last)
{
	unsigned long sum = 0;
	for (size_t k = first; k <= last; k++)
		sum += image.at(k);
	return static_cast<uint8_t>(sum % 255 + 1);
}

uint16_t be16_at(const std::vector<uint8_t> &image, size_t offset)
{
	// High byte first: 0x04, 0x00 reads as 1024.
	return static_cast<uint16_t>(image.at(offset) << 8 | image.at(offset + 1));
}

} // namespace camtest
