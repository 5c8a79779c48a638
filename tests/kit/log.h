/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The lines the plug-ins wrote through the log stand-in, and the debug
 * properties that set the rear libraries' log level.
 */
#pragma once

#include <string>
#include <vector>

namespace camtest {

struct LogLine {
	int priority;
	std::string tag;
	std::string text;
};

std::vector<LogLine> log_lines();
std::vector<std::string> log_texts();
void log_clear();
/* Lines whose text contains needle. */
std::vector<std::string> log_matching(const std::string &needle);

/*
 * The text with its source line number replaced by '#': "<SENSOR><ERROR> f: #: ..."
 * for the prefixed kinds, "f:#,..." for plain lines. Line numbers carry no meaning.
 */
std::string without_line_number(const std::string &text);
/* Priority and text without line number of every line, as "6 <text>". */
std::vector<std::string> log_summary();
/* Lines of a summary that start with prefix. */
size_t count_prefix(const std::vector<std::string> &summary, const std::string &prefix);

/* Sets both debug properties; an empty string leaves a property unset. */
void set_debug_properties(const std::string &global, const std::string &sensor);

/* Clears log and properties before each test. */
void reset_platform();

} // namespace camtest
