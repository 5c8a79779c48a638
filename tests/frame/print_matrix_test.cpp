// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "tests/frame/probe.h"
#include "tests/kit/log.h"

using namespace camtest;

namespace {

std::string row_of_ones()
{
	// Seventeen values: the eleventh is followed by a comma without a blank, the last by nothing,
	// the others by a comma and a blank.
	std::string row;
	for (int i = 0; i < 17; i++) {
		row += "1.000000f";
		if (i == 10)
			row += ",";
		else if (i < 16)
			row += ", ";
	}
	return row + "\n";
}

/* The message after "<prefix>print_matrix: <line>: " or "print_matrix:<line>,". */
std::string message_after_line_number(const std::string &text, const std::string &lead,
				      char separator_end)
{
	EXPECT_EQ(text.find(lead), 0u) << text;
	size_t at = lead.size();
	// Skips the source line number, whose value is not checked. The cast is needed because isdigit
	// is undefined for negative char values.
	while (at < text.size() && isdigit(static_cast<unsigned char>(text[at])))
		at++;
	EXPECT_EQ(text[at], separator_end) << text;
	at++;
	// Only the form with ':' has a blank after the separator; with ',' the message starts at once.
	if (separator_end == ':')
		at++; /* the blank after "<line>:" */
	return text.substr(at);
}

} // namespace

TEST(PrintMatrix, RearWritesThirteenLowRowsFromLevelFour)
{
	// 13 rows of 17 values make 221. Level 3 must write nothing, level 4 one line per row.
	std::vector<float> grid(221, 1.0f);
	for (const char *level : { "3", "4" }) {
		reset_platform();
		set_debug_properties(level, "");
		DiagnosticsProbe probe("rear");
		probe.print_matrix(grid.data());
		const std::vector<LogLine> lines = log_lines();
		if (std::string(level) == "3") {
			EXPECT_TRUE(lines.empty());
			continue;
		}
		ASSERT_EQ(lines.size(), 13u);
		for (const LogLine &line : lines) {
			EXPECT_EQ(line.priority, 3);
			EXPECT_EQ(message_after_line_number(line.text,
							    "<SENSOR><  LOW> print_matrix: ", ':'),
				  row_of_ones());
		}
	}
}

TEST(PrintMatrix, FrontWritesThirteenPlainRowsAlways)
{
	reset_platform();
	std::vector<float> grid(221);
	// Every cell differs, so a swapped row or column would show. The last row starts at index 12 *
	// 17 = 204 and runs from 204.5 to 220.5, and halves are exact in float.
	for (size_t i = 0; i < grid.size(); i++)
		grid[i] = float(i) + 0.5f;
	DiagnosticsProbe probe("front");
	probe.print_matrix(grid.data());
	const std::vector<LogLine> lines = log_lines();
	ASSERT_EQ(lines.size(), 13u);
	EXPECT_EQ(lines[0].priority, 6);
	EXPECT_EQ(message_after_line_number(lines[12].text, "print_matrix:", ','),
		  "204.500000f, 205.500000f, 206.500000f, 207.500000f, 208.500000f, 209.500000f, "
		  "210.500000f, 211.500000f, 212.500000f, 213.500000f, 214.500000f,215.500000f, "
		  "216.500000f, 217.500000f, 218.500000f, 219.500000f, 220.500000f\n");
}
