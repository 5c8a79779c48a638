/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A page of camhost in a real browser: chromium-headless-shell, offline,
 * with a fresh profile, printing the rendered DOM or taking a screenshot.
 */
#pragma once

#include <string>
#include <vector>

namespace camtest {

/* The browser's path, or empty when it is not installed. */
std::string headless_browser();

/* Runs argv with stdout and stderr into files; the exit status, or -1. */
int run_to_files(std::vector<std::string> argv, const std::string &out, const std::string &err);

/*
 * browser on the page file, with networking off and its profile in
 * profile, what (for example "--dump-dom") added; stdout and stderr into
 * out and err. The exit status, or -1.
 */
int load_page(const std::string &browser, const std::string &page,
	      const std::vector<std::string> &what, const std::string &profile,
	      const std::string &out, const std::string &err);

/* The lines of a browser log that are console messages ("...:CONSOLE(line)] ..." or "Uncaught"). */
std::string console_messages(const std::string &log);
void expect_quiet_console(const std::string &log);

std::string text_of(const std::string &path);

} // namespace camtest
