// SPDX-License-Identifier: Apache-2.0
#include "tests/kit/log.h"

#include <algorithm>
#include <regex>

#include "platform/log_capture.h"
#include "platform/property_store.h"

namespace camtest {

// Copies the captured lines out of the log capture by index, and builds the other views on that
// copy: bare texts, texts holding a needle, and summaries that can be compared because line
// numbers are masked. The remaining functions set the state a library starts from, the debug
// properties and an empty log, so they belong before the load.
std::vector<LogLine> log_lines()
{
	std::vector<LogLine> lines;
	for (size_t i = 0; i < log_capture_count(); i++) {
		const log_capture_line *line = log_capture_line_at(i);
		lines.push_back({ line->priority, line->tag, line->text });
	}
	return lines;
}

std::vector<std::string> log_texts()
{
	std::vector<std::string> texts;
	for (const LogLine &line : log_lines())
		texts.push_back(line.text);
	return texts;
}

void log_clear()
{
	log_capture_clear();
}

std::vector<std::string> log_matching(const std::string &needle)
{
	std::vector<std::string> found;
	for (const std::string &text : log_texts())
		if (text.find(needle) != std::string::npos)
			found.push_back(text);
	return found;
}

std::string without_line_number(const std::string &text)
{
	// The level tag is exactly five characters, padded with spaces as in "< HIGH>".
	// "<SENSOR><ERROR> f: 12: x" becomes "<SENSOR><ERROR> f: #: x", and a plain "f:12,x" becomes
	// "f:#,x". Text that fits neither form comes back unchanged.
	static const std::regex prefixed("^(<SENSOR><[ A-Z]{5}> [A-Za-z0-9_]+: )[0-9]+: ");
	static const std::regex plain("^([A-Za-z0-9_]+:)[0-9]+,");
	if (std::regex_search(text, prefixed))
		return std::regex_replace(text, prefixed,
					  "$1#: ", std::regex_constants::format_first_only);
	return std::regex_replace(text, plain, "$1#,", std::regex_constants::format_first_only);
}

std::vector<std::string> log_summary()
{
	std::vector<std::string> summary;
	for (const LogLine &line : log_lines())
		summary.push_back(std::to_string(line.priority) + " " +
				  without_line_number(line.text));
	return summary;
}

size_t count_prefix(const std::vector<std::string> &summary, const std::string &prefix)
{
	return size_t(std::count_if(summary.begin(), summary.end(), [&](const std::string &line) {
		// rfind from position 0 can match only at the start of the line.
		return line.rfind(prefix, 0) == 0;
	}));
}

void set_debug_properties(const std::string &global, const std::string &sensor)
{
	// Clears the whole store first, so a value from an earlier call cannot linger when its
	// argument is now empty.
	property_store_clear();
	if (!global.empty())
		property_store_set("persist.vendor.camera.global.debug", global.c_str());
	if (!sensor.empty())
		property_store_set("persist.vendor.camera.sensor.debug", sensor.c_str());
}

void reset_platform()
{
	property_store_clear();
	log_capture_set_discard(0);
	log_capture_clear();
}

} // namespace camtest
