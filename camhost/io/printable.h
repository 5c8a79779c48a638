/* SPDX-License-Identifier: Apache-2.0 */
/*
 * File names as they are shown. A Linux path is any bytes but '/' and NUL:
 * a line break in one would forge a line of a report ("verdict: clean"),
 * bytes that are not UTF-8 would stop a JSON writer, and a leading '='
 * makes a spreadsheet run a formula. Each output shows a path one way,
 * from here.
 */
#pragma once

#include <string>
#include <string_view>

namespace camhost {

/*
 * Text for a terminal or a page: control characters as \n, \r, \t or
 * \xNN, bytes that are not UTF-8 as \xNN, the backslash as \\ so that
 * the escapes cannot be forged; everything else as it is.
 */
std::string printable_text(std::string_view text);

/* printable_text with HTML's own characters (& < > ") as entities, for a page. */
std::string html_text(std::string_view text);

/*
 * A CSV field: the raw bytes, quoted when they hold a comma, a quote or a
 * line break (RFC 4180), and with a leading ' when they begin with
 * = + - @, a tab or a carriage return, which spreadsheets read as a
 * formula.
 */
std::string csv_text_field(std::string_view text);
/* csv_text_field appended to out. */
void append_csv_field(std::string &out, std::string_view text);

} // namespace camhost
