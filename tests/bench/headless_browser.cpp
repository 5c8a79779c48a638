// SPDX-License-Identifier: Apache-2.0
#include "tests/bench/headless_browser.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace camtest {

std::string headless_browser()
{
	// The first path that exists and may be executed wins.
	for (const char *path :
	     { "/usr/bin/chromium-headless-shell", "/usr/lib/chromium/chromium-headless-shell" })
		if (access(path, X_OK) == 0)
			return path;
	return "";
}

std::string text_of(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

int run_to_files(std::vector<std::string> argv, const std::string &out, const std::string &err)
{
	// execv wants a null-terminated array of writable pointers. They point into argv's own
	// strings, which live until this function returns.
	std::vector<char *> words;
	for (std::string &w : argv)
		words.push_back(w.data());
	words.push_back(nullptr);
	const pid_t pid = fork();
	if (pid == 0) {
		const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		// _exit leaves without flushing stdio buffers copied from the parent or running its exit
		// handlers.
		if (o < 0 || e < 0)
			_exit(127);
		dup2(o, STDOUT_FILENO);
		dup2(e, STDERR_FILENO);
		execv(words[0], words.data());
		_exit(127);
	}
	int status = 0;
	// A child killed by a signal also gives -1; one that could not start its program gives 127.
	if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

int load_page(const std::string &browser, const std::string &page,
	      const std::vector<std::string> &what, const std::string &profile,
	      const std::string &out, const std::string &err)
{
	// timeout ends a browser that hangs after 120 seconds and then returns 124.
	std::vector<std::string> argv = { "/usr/bin/timeout",
					  "120",
					  browser,
					  "--headless",
					  "--disable-gpu",
					  "--no-first-run",
					  "--disable-background-networking",
					  "--disable-component-update",
					  "--disable-sync",
					  "--user-data-dir=" + profile,
					  "--enable-logging=stderr",
					  "--v=0" };
	// Chromium refuses to start as root with its sandbox on.
	if (geteuid() == 0)
		argv.push_back("--no-sandbox");
	argv.insert(argv.end(), what.begin(), what.end());
	// page must be an absolute path to make a valid file URL.
	argv.push_back("file://" + page);
	return run_to_files(argv, out, err);
}

std::string console_messages(const std::string &log)
{
	std::stringstream in(log);
	std::string messages;
	for (std::string line; std::getline(in, line);)
		if (line.find("CONSOLE") != std::string::npos ||
		    line.find("Uncaught") != std::string::npos)
			messages += line + "\n";
	return messages;
}

// An empty log passes too, so callers need to check the exit status as well.
void expect_quiet_console(const std::string &log)
{
	EXPECT_EQ(console_messages(log), "");
}

} // namespace camtest
