/* SPDX-License-Identifier: Apache-2.0 */
/*
 * camhost history report --html FILE: one self-contained page (inline CSS
 * and SVG, no scripts, nothing fetched) with the yield per lot and per
 * week, the trend of every quantity by lot (median, p5-p95 band, centre
 * and 3-sigma lines, the groups that complete a Western Electric rule
 * marked) and the duplicates that span lots.
 */
#pragma once

#include <string>

#include "history/store.h"

namespace history {

std::string report_html(store &db);

/* Writes the page beside path under a temporary name and renames it into place. */
void write_report(store &db, const std::string &path);

/* Writes text to a temporary file beside path, then renames it over path; input_error on failure. */
void replace_file(const std::string &path, const std::string &text, const std::string &what);

} // namespace history
