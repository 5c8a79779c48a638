// SPDX-License-Identifier: Apache-2.0
/*
 * The lot as one self-contained HTML page: inline CSS and SVG only, no
 * scripts and nothing fetched, so that it opens anywhere, offline.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "camhost/io/colour_ramp.h"
#include "camhost/lot/lot_report.h"
#include "camhost/io/printable.h"
#include "camhost/lot/release.h"

namespace camhost {

namespace {

constexpr unsigned kBins = 32;
constexpr double kPlotWidth = 320, kPlotHeight = 120, kAxis = 16;
constexpr unsigned kCell = 14; /* heatmap square, pixels */
constexpr size_t kMaxRows = 500;

std::string escape(const std::string &raw)
{
	return html_text(raw);
}

std::string num(double v)
{
	char t[32];
	snprintf(t, sizeof(t), "%.2f", v);
	return t;
}

std::string id_of(const std::string &name)
{
	std::string id;
	for (char c : name)
		id += (c == '.' ? '-' : c);
	return id;
}

/* The heatmaps' colour scale, as in the PNG heatmaps of camhost run (camhost/io/colour_ramp.h). */
std::string colour(double t)
{
	return css_colour(ramp_colour(t));
}

/* The release's limit on quantity q, if it has one. */
const test_limit *limit_on(const lot_context &lot, size_t q)
{
	if (!lot.release)
		return nullptr;
	for (const test_summary &t : lot.release->tests)
		if (t.limit.quantity == q)
			return &t.limit;
	return nullptr;
}

std::string histogram(const lot_context &lot, size_t q)
{
	const lot_analysis &a = lot.analysis;
	const quantity_stats &s = a.stats[q];
	const std::string &name = a.quantities[q].name;
	const test_limit *limit = limit_on(lot, q);
	std::string h = "<figure class=\"histogram\" id=\"hist-" + id_of(name) + "\"><figcaption>" +
			escape(name) + " <small>(" + std::to_string(s.count) + " dumps" +
			(limit ? "; limits " + escape(number_text(limit->low)) + " to " +
					 escape(number_text(limit->high)) + " " + escape(limit->unit)
			       : std::string()) +
			")</small></figcaption>";
	h += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kPlotWidth) + "\" height=\"" +
	     num(kPlotHeight + kAxis) + "\" viewBox=\"0 0 " + num(kPlotWidth) + " " +
	     num(kPlotHeight + kAxis) + "\">";
	h += "<rect x=\"0\" y=\"0\" width=\"" + num(kPlotWidth) + "\" height=\"" + num(kPlotHeight) +
	     "\" class=\"plot\"/>";
	if (s.count == 0) {
		h += "<text x=\"8\" y=\"20\">no valid block</text></svg></figure>\n";
		return h;
	}
	const double reach = lot.outlier_mad * s.mad;
	const double low_mark = s.median - reach, high_mark = s.median + reach;
	double lo = std::min(s.min, low_mark), hi = std::max(s.max, high_mark);
	/*
	 * One far outlier would squeeze the lot into a bar or two: the inner
	 * bins then span the thresholds exactly, and the first and last bins
	 * gather everything beyond them, drawn apart.
	 */
	const bool beyond = s.mad > 0 && (lo < low_mark || hi > high_mark);
	if (beyond) {
		const double width = (high_mark - low_mark) / (kBins - 2);
		lo = low_mark - width;
		hi = high_mark + width;
	}
	/* The limits inside the axis too, unless the bins are pinned to the thresholds. */
	if (limit && !beyond) {
		lo = std::min(lo, limit->low);
		hi = std::max(hi, limit->high);
	}
	if (hi <= lo) {
		lo -= 0.5;
		hi += 0.5;
	}
	std::vector<size_t> bins(kBins, 0);
	for (const dump_summary &d : lot.dumps) {
		if (!d.is_dump || std::isnan(d.values[q]))
			continue;
		const double t = (d.values[q] - lo) / (hi - lo);
		bins[std::min<size_t>(kBins - 1, size_t(std::max(0.0, t * kBins)))]++;
	}
	const size_t tallest = *std::max_element(bins.begin(), bins.end());
	const double bar = kPlotWidth / kBins;
	for (unsigned i = 0; i < kBins; i++) {
		if (!bins[i])
			continue;
		const bool edge = beyond && (i == 0 || i == kBins - 1);
		/* An edge bar of one far outlier stays visible. */
		const double height = std::max(edge ? 6.0 : 1.0,
					       (kPlotHeight - 4) * double(bins[i]) / double(tallest));
		h += std::string("<rect class=\"") + (edge ? "bar beyond" : "bar") + "\" x=\"" + num(i * bar) + "\" y=\"" + num(kPlotHeight - height) +
		     "\" width=\"" + num(bar - 1) + "\" height=\"" + num(height) + "\"><title>" +
		     std::to_string(bins[i]) +
		     (edge ? (i == 0 ? " below " + number_text(low_mark) + ", down to " + number_text(s.min)
				     : " above " + number_text(high_mark) + ", up to " + number_text(s.max))
			   : std::string()) +
		     "</title></rect>";
	}
	for (double mark : { low_mark, high_mark }) {
		const double x = (mark - lo) / (hi - lo) * kPlotWidth;
		h += "<line class=\"threshold\" x1=\"" + num(x) + "\" y1=\"0\" x2=\"" + num(x) +
		     "\" y2=\"" + num(kPlotHeight) + "\"/>";
	}
	if (limit)
		for (double mark : { limit->low, limit->high }) {
			if (mark < lo || mark > hi)
				continue;
			const double x = (mark - lo) / (hi - lo) * kPlotWidth;
			h += "<line class=\"limit\" x1=\"" + num(x) + "\" y1=\"0\" x2=\"" + num(x) +
			     "\" y2=\"" + num(kPlotHeight) + "\"><title>limit " +
			     escape(number_text(mark)) + "</title></line>";
		}
	const double mx = (s.median - lo) / (hi - lo) * kPlotWidth;
	h += "<line class=\"median\" x1=\"" + num(mx) + "\" y1=\"0\" x2=\"" + num(mx) + "\" y2=\"" +
	     num(kPlotHeight) + "\"/>";
	h += "<text x=\"0\" y=\"" + num(kPlotHeight + 12) + "\">" + escape(number_text(lo)) +
	     "</text><text x=\"" + num(kPlotWidth) + "\" y=\"" + num(kPlotHeight + 12) +
	     "\" text-anchor=\"end\">" + escape(number_text(hi)) + "</text></svg></figure>\n";
	return h;
}

std::string heatmaps(const lot_context &lot, const std::vector<std::vector<double>> &grid)
{
	static constexpr const char *kChannels[] = { "R", "Gr", "Gb", "B" };
	std::string h = "<section id=\"falloff-heatmap\"><h2>Lens-shading falloff of the median module</h2>";
	if (grid.empty() || !lot.analysis.median_module) {
		return h + "<p>No dump with a valid lens-shading block.</p></section>\n";
	}
	h += "<p>" + escape(lot.dumps[*lot.analysis.median_module].path) +
	     ": each gain over the channel's centre gain, blue at the lowest, red at the highest.</p>";
	for (unsigned c = 0; c < grid.size(); c++) {
		const std::vector<double> &g = grid[c];
		const double centre = g[kGridCentre] != 0 ? g[kGridCentre] : 1.0;
		const auto [mn, mx] = std::minmax_element(g.begin(), g.end());
		const double lo = *mn / centre, hi = *mx / centre;
		h += "<figure class=\"heatmap\"><figcaption>" + std::string(kChannels[c]) + " " +
		     num(lo) + " to " + num(hi) + "</figcaption><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
		     std::to_string(kGridColumns * kCell) + "\" height=\"" +
		     std::to_string(kGridRows * kCell) + "\">";
		for (unsigned i = 0; i < kGridPoints; i++) {
			const double v = g[i] / centre;
			h += "<rect x=\"" + std::to_string(i % kGridColumns * kCell) + "\" y=\"" +
			     std::to_string(i / kGridColumns * kCell) + "\" width=\"" +
			     std::to_string(kCell) + "\" height=\"" + std::to_string(kCell) +
			     "\" fill=\"" + colour(hi > lo ? (v - lo) / (hi - lo) : 0.0) +
			     "\"><title>" + num(v) + "</title></rect>";
		}
		h += "</svg></figure>";
	}
	return h + "</section>\n";
}

std::string row(std::initializer_list<std::string> cells)
{
	std::string r = "<tr>";
	for (const std::string &c : cells)
		r += "<td>" + escape(c) + "</td>";
	return r + "</tr>\n";
}

/* The failure bins as bars, largest first, each as long as its share of the files. */
std::string bin_pareto(const lot_release &r)
{
	const std::vector<hard_bin> order = failure_classes(r);
	if (order.empty())
		return "<p id=\"pareto\">No failing file.</p>\n";
	constexpr double kRow = 18, kLabel = 130, kBarWidth = 240;
	const double tallest = double(bin_count(r, order[0]));
	std::string h = "<svg id=\"pareto\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
			num(kLabel + kBarWidth + 60) + "\" height=\"" + num(kRow * double(order.size())) +
			"\">";
	for (size_t k = 0; k < order.size(); k++) {
		const size_t count = bin_count(r, order[k]);
		const double y = kRow * double(k);
		const double width = std::max(1.0, kBarWidth * double(count) / tallest);
		const std::string name = bin_name(order[k]);
		h += "<text x=\"0\" y=\"" + num(y + 13) + "\">" +
		     std::to_string(static_cast<int>(order[k])) + " " + escape(name) +
		     "</text><rect class=\"bar beyond\" x=\"" + num(kLabel) + "\" y=\"" + num(y + 3) +
		     "\" width=\"" + num(width) + "\" height=\"" + num(kRow - 6) + "\"><title>" +
		     std::to_string(count) + " " + escape(name) + "</title></rect><text x=\"" +
		     num(kLabel + width + 4) + "\" y=\"" + num(y + 13) + "\">" + std::to_string(count) +
		     "</text>";
	}
	return h + "</svg>\n";
}

/* The verdict, the bin Pareto, the capability table and the failing files. */
std::string release_section(const lot_context &lot)
{
	const lot_release &r = *lot.release;
	std::string verdict = verdict_line(lot.module, r);
	verdict.pop_back();
	std::string h = std::string("<p id=\"verdict\" class=\"") + (r.passes ? "pass" : "bad") +
			"\"><strong>" + escape(verdict) + "</strong> (at least " +
			escape(number_text(r.min_yield)) + "% needed)</p>\n";
	h += "<h2>Bins</h2>\n" + bin_pareto(r);
	h += "<h2>Capability</h2><table id=\"capability\"><tr><th>test</th><th>unit</th><th>low</th>"
	     "<th>high</th><th>count</th><th>fails</th><th>mean</th><th>stdev</th><th>cp</th>"
	     "<th>cpk</th><th>ppk</th></tr>\n";
	for (const test_summary &t : r.tests)
		h += row({ t.limit.name, t.limit.unit, number_text(t.limit.low),
			   number_text(t.limit.high), std::to_string(t.count), std::to_string(t.fails),
			   number_text(t.mean), number_text(t.stdev), number_text(t.cp),
			   number_text(t.cpk), number_text(t.ppk) });
	h += "</table>\n<h2>Failing files</h2><table id=\"failing\"><tr><th>file</th><th>identity</th>"
	     "<th>bin</th><th>first failing test</th></tr>\n";
	size_t shown = 0;
	for (size_t i = 0; i < lot.dumps.size(); i++) {
		const dump_bin &b = r.bins[i];
		if (b.bin == hard_bin::pass || shown++ >= kMaxRows)
			continue;
		h += row({ lot.dumps[i].path, lot.dumps[i].identity,
			   std::to_string(static_cast<int>(b.bin)) + " " + bin_name(b.bin),
			   b.failed_tests.front() });
	}
	h += "</table>\n";
	if (shown > kMaxRows)
		h += "<p>" + std::to_string(shown - kMaxRows) +
		     " more failing files: see the text summary.</p>\n";
	return h;
}

} // namespace

std::string lot_html(const lot_context &lot, const std::vector<std::vector<double>> &grid)
{
	const lot_analysis &a = lot.analysis;
	std::string h =
		"<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Lot " +
		escape(lot.module.name) +
		"</title><style>\n"
		"body{font:14px sans-serif;margin:1.5em;color:#222;background:#fff}\n"
		"table{border-collapse:collapse;margin:0.5em 0 1.5em}td,th{border:1px solid #bbb;padding:2px 8px;text-align:left}\n"
		"th{background:#eee}.bad{color:#b00}.histogram,.heatmap{display:inline-block;margin:0 1em 1em 0}\n"
		".plot{fill:#f6f6f6;stroke:#999}.bar{fill:#3a6fb0}.bar.beyond{fill:#d22}.threshold{stroke:#d22;stroke-width:2;stroke-dasharray:4 3}\n"
		".median{stroke:#222;stroke-width:1}svg text{font:10px sans-serif}\n" +
		std::string(lot.release ? ".limit{stroke:#e08000;stroke-width:2}.pass{color:#070}#verdict{font-size:120%}\n"
					: "") +
		"</style></head><body>\n";
	h += "<h1>Lot of " + escape(lot.module.name) + " (" + lot.module.layout->title + ")</h1>\n";
	if (lot.release)
		h += release_section(lot);
	h += "<p id=\"counts\">" + std::to_string(a.files) + " files, " + std::to_string(a.dumps) +
	     " dumps, " + std::to_string(a.valid) + " valid, " + std::to_string(a.dumps - a.valid) +
	     " invalid, " + std::to_string(a.files - a.dumps) + " not dumps; " +
	     std::to_string(a.findings.size()) + " findings" +
	     (lot.library.empty() ? "" : "; cross-checked against " + escape(lot.library)) + ".</p>\n";

	h += "<h2>Findings, worst first</h2><table id=\"findings\"><tr><th>kind</th><th>file</th><th>finding</th></tr>\n";
	for (size_t i = 0; i < a.findings.size() && i < kMaxRows; i++)
		h += row({ finding_kind_name(a.findings[i].kind), lot.dumps[a.findings[i].dump].path,
			   a.findings[i].text });
	h += "</table>\n";
	if (a.findings.size() > kMaxRows)
		h += "<p>" + std::to_string(a.findings.size() - kMaxRows) +
		     " more findings: see the text summary.</p>\n";

	h += "<h2>Blocks</h2><table id=\"blocks\"><tr><th>block</th><th>valid</th><th>empty</th><th>bad checksum</th><th>bad flag</th></tr>\n";
	const std::span<const layout_block> blocks = lot.module.layout->blocks;
	for (size_t b = 0; b < blocks.size(); b++)
		h += row({ blocks[b].name, std::to_string(a.blocks[b].valid),
			   std::to_string(a.blocks[b].empty), std::to_string(a.blocks[b].bad_checksum),
			   std::to_string(a.blocks[b].bad_flag) });
	h += "</table>\n";

	h += "<h2>Histograms</h2><p>Dashed red lines: the outlier thresholds, median &plusmn; " +
	     escape(number_text(lot.outlier_mad)) + " MAD; black line: the median. Where values lie beyond the thresholds, the plot spans the thresholds and its first and last bars (red) gather the values beyond them." +
	     std::string(lot.release ? " Orange lines: the test limits." : "") +
	     "</p>\n<div id=\"histograms\">\n";
	for (size_t q = 0; q < a.quantities.size(); q++)
		h += histogram(lot, q);
	h += "</div>\n";

	h += "<h2>Outliers</h2><table id=\"outliers\"><tr><th>file</th><th>quantity</th><th>value</th><th>median</th><th>distance (MAD)</th></tr>\n";
	for (size_t i = 0; i < a.outliers.size() && i < kMaxRows; i++) {
		const lot_outlier &o = a.outliers[i];
		h += row({ lot.dumps[o.dump].path, a.quantities[o.quantity].name, number_text(o.value),
			   number_text(a.stats[o.quantity].median), number_text(o.distance) });
	}
	h += "</table>\n<h2>Duplicates</h2><table id=\"duplicates\"><tr><th>same</th><th>key</th><th>files</th></tr>\n";
	for (const auto &[what, groups] : { std::pair{ "content", &a.same_content },
					    std::pair{ "calibration", &a.same_calibration } })
		for (const duplicate_group &g : *groups) {
			std::string files;
			for (size_t i : g.dumps)
				files += (files.empty() ? "" : ", ") + lot.dumps[i].path;
			h += row({ what, g.key, files });
		}
	h += "</table>\n";
	h += heatmaps(lot, grid);
	h += "<h2>Quantities</h2><table id=\"quantities\"><tr><th>name</th><th>count</th><th>min</th><th>p1</th><th>median</th><th>p99</th><th>max</th><th>MAD</th></tr>\n";
	for (size_t q = 0; q < a.quantities.size(); q++) {
		const quantity_stats &s = a.stats[q];
		h += row({ a.quantities[q].name, std::to_string(s.count), number_text(s.min),
			   number_text(s.p1), number_text(s.median), number_text(s.p99),
			   number_text(s.max), number_text(s.mad) });
	}
	return h + "</table>\n</body></html>\n";
}

} // namespace camhost
