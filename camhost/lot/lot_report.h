/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The outputs of camhost lot: the text summary, a JSON object per input
 * file, a CSV row per file, and the self-contained HTML page.
 */
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "camhost/check/image_check.h"
#include "camhost/lot/lot.h"
#include "camhost/lot/lot_stats.h"

namespace camhost {

struct lot_release;
struct dump_bin;

struct lot_context {
	const module_desc &module;
	const std::vector<dump_summary> &dumps;
	const lot_analysis &analysis;
	double outlier_mad;
	std::string library;		      /* the plug-in cross-checked, or empty */
	const lot_release *release = nullptr; /* with --limits: bins and tests */
	unsigned jobs = 1;		      /* threads the page's histograms may take */
};

std::string lot_text(const lot_context &lot);
/*
 * The JSON line of a file (without its line break), with check's report
 * of its image when it is a dump and a plan is given (else null), from
 * the blocks' states and grid summaries the screening read: keys in
 * the order nlohmann-json sorts them, bytes of a path that are not UTF-8
 * as U+FFFD.
 */
std::string dump_record_text(const dump_summary &dump, const check_plan *check,
			     std::span<const uint8_t> image, std::span<const block_state> states,
			     const grid_summaries &grids);
/*
 * The CSV, a row per file in path order, written as the files are
 * screened: its header (with limits, the bin columns), a file's row
 * without its bin columns and line break, and a row's bin columns: the
 * bin and the failing tests separated by semicolons.
 */
std::string lot_csv_header(const family_layout &layout, bool with_bins);
std::string lot_csv_row(const dump_summary &dump, const family_layout &layout, size_t quantities);
void append_csv_bin(std::string &row, const dump_bin &bin);
/* One lens-shading channel of the median module: the field's label and its gains. */
struct shading_grid {
	std::string label;
	std::vector<double> points;
};

/* grids: the median module's channels, in the description's order (may be empty). */
std::string lot_html(const lot_context &lot, const std::vector<shading_grid> &grids);

} // namespace camhost
