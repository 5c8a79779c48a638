// SPDX-License-Identifier: Apache-2.0
/*
 * The lot as one self-contained HTML page: inline CSS and SVG only, no
 * scripts and nothing fetched, so that it opens anywhere, offline.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "camhost/io/colour_ramp.h"
#include "camhost/io/each_index.h"
#include "camhost/lot/lot_report.h"
#include "camhost/io/printable.h"
#include "camhost/lot/release.h"

namespace camhost {

namespace {

// The lot's histogram and the baseline's outline share these bins, so both must use this constant.
// It has to stay above 2: when values lie beyond the thresholds, two bins become edge bins and the
// inner range is divided by kBins - 2.
constexpr unsigned kBins = 32;
constexpr double kPlotWidth = 320, kPlotHeight = 120;
/* Room beside and below a plot for its axes' numbers and names. */
constexpr double kMargin = 44, kAxisTitle = 28;
/* A run chart is a column of pixels per dump up to this many; beyond, each column shows its range. */
constexpr double kRunWidth = 640, kRunHeight = 140;
/* Violations drawn per run chart; the text summary and --summary list them all. */
constexpr size_t kMaxViolations = 200;
constexpr unsigned kCell = 14; /* heatmap square, pixels */
// Caps the rows of the failing files, findings and outliers tables. The duplicates and quantities
// tables are written in full.
constexpr size_t kMaxRows = 500;

std::string escape(const std::string &raw)
{
	return html_text(raw);
}

// Two decimals are enough for SVG coordinates, and the heatmaps print their gain ratios with it
// too. snprintf cuts a number that does not fit the buffer instead of writing past it.
std::string num(double v)
{
	char t[32];
	snprintf(t, sizeof(t), "%.2f", v);
	return t;
}

// Makes a quantity or test name usable as an element id: "a.b" becomes "a-b", because a dot in a
// CSS selector would start a class name.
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
	// t runs from 0 for the lowest value to 1 for the highest; heatmaps scales each gain into that
	// range before calling.
	return css_colour(ramp_colour(t));
}

/* The release's limit on quantity q, if it has one. */
const test_limit *limit_on(const lot_context &lot, size_t q)
{
	if (!lot.release)
		return nullptr;
	// The first test on q wins. The pointer refers into the release's own tests, so it is good
	// only while the lot's release stays unchanged.
	for (const test_summary &t : lot.release->tests)
		if (t.limit.quantity == q)
			return &t.limit;
	return nullptr;
}

/* The baseline's values of quantity q, sorted, when the lot is compared with one. */
const std::vector<double> *reference_of(const lot_context &lot, size_t q)
{
	if (!lot.release || !lot.release->baseline_path)
		return nullptr;
	const lot_release &r = *lot.release;
	// tests and baseline run in parallel by index. Stopping at the shorter one means that a test
	// without a baseline entry yields null, not a read past the end.
	for (size_t k = 0; k < r.tests.size() && k < r.baseline.size(); k++)
		if (r.tests[k].limit.quantity == q)
			return &r.baseline[k].reference;
	return nullptr;
}

/* Where v lies on an axis from lo to hi drawn over length pixels. */
double along(double v, double lo, double hi, double length)
{
	// hi must differ from lo; histogram and run_chart widen an empty range before they call this.
	// The result is not clamped. For example, 5 on an axis from 0 to 20 over 320 pixels lies at
	// 80.
	return (v - lo) / (hi - lo) * length;
}

/* A step of 1, 2 or 5 times a power of ten that cuts 0..top into at most four parts. */
double count_step(double top)
{
	// The factors cycle through 2, 2.5 and 2, so step goes 1, 2, 5, 10, 20, 50 and so on. A top of
	// 7 stops at 2 (marks 0, 2, 4, 6); a top of 100 stops at 50, because 20 * 4 is still below
	// 100. The step is never below 1, as counts are whole.
	double step = 1;
	for (unsigned k = 0; step * 4 < top; k++)
		step *= k % 3 == 1 ? 2.5 : 2.0;
	return step;
}

/* Numbers from 0 to top up the left side of a plot: count c at base - length * c / top. */
std::string count_axis(double top, double base, double length, const std::string &title)
{
	// top is a divisor below and must be above 0; histogram returns early for a quantity without
	// values. With top 7, base 120 and length 116, the mark for 2 lands at 120 - 33.14 = 86.86.
	std::string h = "<g class=\"count-axis\"><line x1=\"0\" y1=\"" + num(base - length) +
			"\" x2=\"0\" y2=\"" + num(base) + "\"/>";
	const double step = count_step(top);
	for (double c = 0; c <= top; c += step) {
		const double y = base - length * c / top;
		// A text's y is its baseline, so moving it 3 down roughly centres the 10-pixel digits on
		// their tick.
		h += "<line x1=\"-3\" y1=\"" + num(y) + "\" x2=\"0\" y2=\"" + num(y) +
		     "\"/><text x=\"-5\" y=\"" + num(y + 3) + "\" text-anchor=\"end\">" +
		     escape(number_text(c)) + "</text>";
	}
	// The translation comes before the rotation, so the title turns about its own anchor. 12 -
	// kMargin is -32, which puts it left of the axis numbers but inside the margin.
	return h + "<text class=\"axis-title\" transform=\"translate(" + num(12 - kMargin) + " " +
	       num(base - length / 2) + ") rotate(-90)\" text-anchor=\"middle\">" + escape(title) +
	       "</text></g>";
}

std::string svg_open(const std::string &cls, double width, double height)
{
	// The viewBox repeats the width and height, so one drawing unit is one pixel and the constants
	// above can be used directly as coordinates.
	return "<svg class=\"" + cls + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
	       num(width) + "\" height=\"" + num(height) + "\" viewBox=\"0 0 " + num(width) + " " +
	       num(height) + "\">";
}

/*
 * The baseline over the lot's bins: its own counts in the same bins,
 * scaled to the lot's number of values so that the shapes compare, as
 * an outline. The counts, scaled; values beyond the axis in its end bins.
 */
std::vector<double> reference_bins(const std::vector<double> &reference, double lo, double hi,
				   size_t lot_count)
{
	std::vector<double> bins(kBins, 0);
	// Returning zeros here also keeps the scale below from dividing by zero.
	if (reference.empty())
		return bins;
	// With 200 lot values and 50 baseline values, each baseline value adds 4 to its bin, so the
	// outline's bins sum to 200 like the bars.
	const double scale = double(lot_count) / double(reference.size());
	for (double v : reference) {
		const double t = (v - lo) / (hi - lo);
		// This must stay the same formula as histogram's, or the outline would not line up with
		// the bars. Raising a negative position to 0 comes before the conversion, since converting
		// a negative double to size_t is undefined; the upper bound puts a value exactly at hi
		// (position 32) into bin 31.
		bins[std::min<size_t>(kBins - 1, size_t(std::max(0.0, t * kBins)))] += scale;
	}
	return bins;
}

std::string reference_outline(const std::vector<double> &bins, double top, const std::string &path,
			      size_t reference_count)
{
	const double bar = kPlotWidth / kBins;
	// Draws a staircase: from the base line, each bin moves vertically to its height and then
	// horizontally to its right edge, at 10, 20 and so on up to 320. top must be at least the
	// largest bin, or the steps would leave the plot; the 4 pixels kept free match the bars'
	// scale.
	std::string d = "M0 " + num(kPlotHeight);
	for (unsigned i = 0; i < kBins; i++)
		d += " V" + num(kPlotHeight - (kPlotHeight - 4) * bins[i] / top) + " H" +
		     num((i + 1) * bar);
	return "<path class=\"baseline\" d=\"" + d + " V" + num(kPlotHeight) +
	       "\"><title>baseline " + escape(path) + ": " + std::to_string(reference_count) +
	       " dumps, scaled to the lot's count</title></path>";
}

std::string histogram(const lot_context &lot, size_t q)
{
	// histograms calls this for several quantities at once on the jobs' threads, so it may only
	// read the lot. The axis range is settled first, then the bins, the outline and the marks are
	// computed from it. SVG paints in document order, so what is appended later lies on top.
	const lot_analysis &a = lot.analysis;
	const quantity_stats &s = a.stats[q];
	const std::string &name = a.quantities[q].name;
	const test_limit *limit = limit_on(lot, q);
	const std::vector<double> *reference = reference_of(lot, q);
	std::string h =
		"<figure class=\"histogram\" id=\"hist-" + id_of(name) + "\"><figcaption>" +
		escape(name) + " <small>(" + std::to_string(s.count) + " dumps" +
		(limit ? "; limits " + escape(number_text(limit->low)) + " to " +
				 escape(number_text(limit->high)) + " " + escape(limit->unit)
		       : std::string()) +
		")</small></figcaption>";
	// The group moves the origin to the plot's top left corner. The count axis is therefore drawn
	// at negative x, inside the margin, and the value axis below kPlotHeight.
	h += svg_open("plot-area", kMargin + kPlotWidth + 8, 6 + kPlotHeight + kAxisTitle) +
	     "<g transform=\"translate(" + num(kMargin) + " 6)\">";
	h += "<rect x=\"0\" y=\"0\" width=\"" + num(kPlotWidth) + "\" height=\"" +
	     num(kPlotHeight) + "\" class=\"plot\"/>";
	// Without a value there is no range or tallest bar to scale by, so the figure is closed here,
	// before the divisions that need them.
	if (s.count == 0) {
		h += "<text x=\"8\" y=\"20\">no valid block</text></g></svg></figure>\n";
		return h;
	}
	// With a median of 100, a MAD of 2 and outlier_mad 5, reach is 10 and the thresholds are 90
	// and 110.
	const double reach = lot.outlier_mad * s.mad;
	const double low_mark = s.median - reach, high_mark = s.median + reach;
	/* The thresholds and the limits always lie inside the axis. */
	const double inner_low = limit ? std::min(low_mark, limit->low) : low_mark;
	const double inner_high = limit ? std::max(high_mark, limit->high) : high_mark;
	double lo = std::min(s.min, inner_low), hi = std::max(s.max, inner_high);
	/*
	 * One far outlier would squeeze the lot into a bar or two: the inner
	 * bins then span the thresholds (and limits) exactly, and the first
	 * and last bins gather everything beyond them, drawn apart.
	 */
	const bool beyond = s.mad > 0 && (lo < inner_low || hi > inner_high);
	// For an inner range of 90 to 110 the 30 inner bins are 0.67 wide, and the axis becomes 89.33
	// to 110.67. Bin 0 then ends exactly at 90 and bin 31 starts at 110, so no bar mixes values
	// from both sides of a threshold. With a MAD of 0 this is not done, and the axis covers all
	// the values.
	if (beyond) {
		const double width = (inner_high - inner_low) / (kBins - 2);
		lo = inner_low - width;
		hi = inner_high + width;
	}
	// When every value is equal and the MAD is 0, the range is empty. A lot of nothing but 7s gets
	// the axis 6.5 to 7.5 and one bar in the middle, where dividing by hi - lo would otherwise
	// fail.
	if (hi <= lo) {
		lo -= 0.5;
		hi += 0.5;
	}
	std::vector<size_t> bins(kBins, 0);
	for (const dump_summary &d : lot.dumps) {
		// is_dump is tested before values[q] is read, since only a dump is expected to have a
		// value per quantity. NaN marks a block that is not valid and belongs in no bin.
		if (!d.is_dump || std::isnan(d.values[q]))
			continue;
		const double t = (d.values[q] - lo) / (hi - lo);
		// The clamping is what gathers the values beyond the axis: anything below lo goes to bin 0
		// and anything from hi upwards to the last bin.
		bins[std::min<size_t>(kBins - 1, size_t(std::max(0.0, t * kBins)))]++;
	}
	// lo and hi must be final by now, as the baseline is counted over the same axis as the lot.
	const std::vector<double> outline = reference ? reference_bins(*reference, lo, hi, s.count)
						      : std::vector<double>();
	/* The count axis reaches the taller of the lot's bars and the baseline's outline. */
	double top = double(*std::max_element(bins.begin(), bins.end()));
	// The scaled baseline can be taller than any bar when its values are packed more tightly than
	// the lot's.
	if (!outline.empty())
		top = std::max(top, *std::max_element(outline.begin(), outline.end()));
	const double bar = kPlotWidth / kBins;
	for (unsigned i = 0; i < kBins; i++) {
		// Empty bins are skipped because the minimum height below would otherwise draw a bar for
		// them.
		if (!bins[i])
			continue;
		// One dump beside a tallest bin of 200 would be 116 / 200 = 0.58 pixels high. It is drawn
		// 1 high, or 6 high in an edge bin.
		const bool edge = beyond && (i == 0 || i == kBins - 1);
		/* An edge bar of one far outlier stays visible. */
		const double height =
			std::max(edge ? 6.0 : 1.0, (kPlotHeight - 4) * double(bins[i]) / top);
		h += std::string("<rect class=\"") + (edge ? "bar beyond" : "bar") + "\" x=\"" +
		     num(i * bar) + "\" y=\"" + num(kPlotHeight - height) + "\" width=\"" +
		     num(bar - 1) + "\" height=\"" + num(height) + "\"><title>" +
		     std::to_string(bins[i]) +
		     (edge ? (i == 0 ? " below " + number_text(inner_low) + ", down to " +
					       number_text(s.min)
				     : " above " + number_text(inner_high) + ", up to " +
					       number_text(s.max))
			   : std::string()) +
		     "</title></rect>";
	}
	// An outline exists only when reference_of found a baseline, so the release, its baseline path
	// and reference can all be dereferenced here.
	if (!outline.empty())
		h += reference_outline(outline, top, *lot.release->baseline_path,
				       reference->size());
	for (double mark : { low_mark, high_mark }) {
		const double x = along(mark, lo, hi, kPlotWidth);
		h += "<line class=\"threshold\" x1=\"" + num(x) + "\" y1=\"0\" x2=\"" + num(x) +
		     "\" y2=\"" + num(kPlotHeight) + "\"/>";
	}
	if (limit)
		for (double mark : { limit->low, limit->high }) {
			if (mark < lo || mark > hi)
				continue;
			const double x = along(mark, lo, hi, kPlotWidth);
			h += "<line class=\"limit\" x1=\"" + num(x) + "\" y1=\"0\" x2=\"" + num(x) +
			     "\" y2=\"" + num(kPlotHeight) + "\"><title>limit " +
			     escape(number_text(mark)) + "</title></line>";
		}
	const double mx = along(s.median, lo, hi, kPlotWidth);
	h += "<line class=\"median\" x1=\"" + num(mx) + "\" y1=\"0\" x2=\"" + num(mx) + "\" y2=\"" +
	     num(kPlotHeight) + "\"/>";
	h += count_axis(top, kPlotHeight, kPlotHeight - 4, "dumps");
	// The axis ends are lo and hi. When values lie beyond the thresholds these are one bin outside
	// the inner range, not the lot's extremes; the edge bars' titles give those.
	h += "<g class=\"value-axis\"><text x=\"0\" y=\"" + num(kPlotHeight + 12) + "\">" +
	     escape(number_text(lo)) + "</text><text x=\"" + num(kPlotWidth) + "\" y=\"" +
	     num(kPlotHeight + 12) + "\" text-anchor=\"end\">" + escape(number_text(hi)) +
	     "</text><text class=\"axis-title\" x=\"" + num(kPlotWidth / 2) + "\" y=\"" +
	     num(kPlotHeight + 24) + "\" text-anchor=\"middle\">" + escape(a.quantities[q].unit) +
	     "</text></g></g></svg></figure>\n";
	return h;
}

/*
 * One limit's values in build order, with its limits, the lot's median,
 * the baseline's median and p5-p95 band, and the runs that break the
 * Western Electric rules shaded. The value axis spans the limits and the
 * outlier thresholds; a value beyond is drawn at the edge, in red.
 */
std::string run_chart(const lot_context &lot, size_t k, const std::vector<size_t> &charted,
		      const std::vector<size_t> &place)
{
	// The lot must have a release. charted holds indices into lot.dumps in build order, and place
	// is its inverse, giving a dump's position in the chart.
	const lot_release &r = *lot.release;
	const test_limit &limit = r.tests[k].limit;
	const size_t q = limit.quantity;
	const quantity_stats &s = lot.analysis.stats[q];
	const std::vector<double> *reference = reference_of(lot, q);
	// Violations belong to a test by name. These pointers refer into r.drift, which must not
	// change while the chart is built.
	std::vector<const drift_violation *> runs;
	for (const drift_violation &v : r.drift)
		if (v.name == limit.name)
			runs.push_back(&v);
	std::string h = "<figure class=\"run-chart\" id=\"run-" + id_of(limit.name) +
			"\"><figcaption>" + escape(limit.name) + " <small>(" +
			std::to_string(charted.size()) + " dumps in build order; " +
			std::to_string(runs.size()) + " rule violations)</small></figcaption>";
	h += svg_open("plot-area", kMargin + kRunWidth + 8, 6 + kRunHeight + kAxisTitle) +
	     "<g transform=\"translate(" + num(kMargin) + " 6)\"><rect x=\"0\" y=\"0\" width=\"" +
	     num(kRunWidth) + "\" height=\"" + num(kRunHeight) + "\" class=\"plot\"/>";
	// This also protects what follows: n would be 0 as a divisor in x_of, and front() and back()
	// need at least one charted dump.
	if (charted.empty() || s.count == 0)
		return h +
		       "<text x=\"8\" y=\"20\">no dump with every block valid</text></g></svg></figure>\n";

	const double reach = lot.outlier_mad * s.mad;
	double lo = std::min(limit.low, s.median - reach),
	       hi = std::max(limit.high, s.median + reach);
	double band_low = 0, band_high = 0, reference_median = 0;
	// The baseline's band widens the axis where needed, so that it is drawn whole and not squeezed
	// against an edge by the clamping in y_of.
	if (reference && !reference->empty()) {
		band_low = percentile(*reference, 0.05);
		band_high = percentile(*reference, 0.95);
		reference_median = percentile(*reference, 0.5);
		lo = std::min(lo, band_low);
		hi = std::max(hi, band_high);
	}
	if (hi <= lo) {
		lo -= 0.5;
		hi += 0.5;
	}
	// SVG's y grows downwards, hence the subtraction. On an axis from 0 to 10, the value 2.5 is
	// drawn at 140 - 35 = 105, and 12 is clamped to 10 and drawn at 0, the top edge.
	auto y_of = [&](double v) {
		return kRunHeight - along(std::clamp(v, lo, hi), lo, hi, kRunHeight);
	};
	const double n = double(charted.size());
	// Each dump sits in the middle of its share of the width: four dumps lie at 80, 240, 400 and
	// 560.
	auto x_of = [&](size_t at) { return (double(at) + 0.5) / n * kRunWidth; };

	// The band comes first so that the line, limits and dots are painted over it. Its height is
	// the low end's y minus the high end's, since the lower value has the larger y.
	if (reference && !reference->empty())
		h += "<rect class=\"baseline-band\" x=\"0\" y=\"" + num(y_of(band_high)) +
		     "\" width=\"" + num(kRunWidth) + "\" height=\"" +
		     num(y_of(band_low) - y_of(band_high)) + "\"><title>baseline " +
		     escape(*r.baseline_path) + ": p5 " + escape(number_text(band_low)) +
		     " to p95 " + escape(number_text(band_high)) +
		     "</title></rect><line class=\"baseline-median\" x1=\"0\" y1=\"" +
		     num(y_of(reference_median)) + "\" x2=\"" + num(kRunWidth) + "\" y2=\"" +
		     num(y_of(reference_median)) + "\"><title>baseline median " +
		     escape(number_text(reference_median)) + "</title></line>";
	for (size_t v = 0; v < runs.size() && v < kMaxViolations; v++) {
		// A violation names its ends as dump indices; place turns them into chart positions, which
		// is meaningful only for charted dumps.
		const double from = x_of(place[runs[v]->from]), to = x_of(place[runs[v]->to]);
		// Two pixels of padding on each side keep a short run visible in a crowded chart, where
		// neighbouring dumps are less than a pixel apart.
		h += "<rect class=\"violation\" x=\"" + num(from - 2) + "\" y=\"0\" width=\"" +
		     num(to - from + 4) + "\" height=\"" + num(kRunHeight) + "\"><title>" +
		     escape(runs[v]->rule) + ", " + escape(lot.dumps[runs[v]->from].path) + " to " +
		     escape(lot.dumps[runs[v]->to].path) + "</title></rect>";
	}
	/* Up to a dump per pixel a line through every value; beyond, each pixel's range of values. */
	std::string d;
	// The dots are collected apart from the line so that they can be appended after it and stay on
	// top.
	std::string outside;
	const size_t columns = size_t(kRunWidth);
	if (charted.size() <= columns) {
		// values[q] is read here without a NaN check, which relies on charted holding only dumps
		// with every block valid. The first point starts the path with M and the others extend it
		// with L.
		for (size_t at = 0; at < charted.size(); at++)
			d += (at ? " L" : "M") + num(x_of(at)) + " " +
			     num(y_of(lot.dumps[charted[at]].values[q]));
	} else {
		for (size_t c = 0; c < columns; c++) {
			// Integer division splits the dumps into adjoining ranges without gaps. There are more
			// dumps than columns here, so no range is empty and reading charted[first] is valid.
			// With 1000 dumps, column 0 takes dump 0 and column 1 takes dumps 1 and 2.
			const size_t first = c * charted.size() / columns,
				     end = (c + 1) * charted.size() / columns;
			double low = lot.dumps[charted[first]].values[q], high = low;
			for (size_t at = first; at < end; at++) {
				low = std::min(low, lot.dumps[charted[at]].values[q]);
				high = std::max(high, lot.dumps[charted[at]].values[q]);
			}
			/* A pixel's range at least a pixel tall, so that a steady one still shows. */
			d += " M" + num(double(c) + 0.5) + " " + num(y_of(high) - 0.5) + " V" +
			     num(y_of(low) + 0.5);
		}
	}
	// This goes over every charted dump even when the line was condensed, so that each value
	// beyond the axis gets its own dot. y_of puts the dot at the edge, while its title gives the
	// real value.
	for (size_t at = 0; at < charted.size(); at++) {
		const double v = lot.dumps[charted[at]].values[q];
		if (v < lo || v > hi)
			outside += "<circle class=\"point beyond\" cx=\"" + num(x_of(at)) +
				   "\" cy=\"" + num(y_of(v)) + "\" r=\"2.5\"><title>" +
				   escape(lot.dumps[charted[at]].path) + ": " +
				   escape(number_text(v)) + "</title></circle>";
	}
	h += "<path class=\"run\" d=\"" + d + "\"/>" + outside;
	const double my = y_of(s.median);
	h += "<line class=\"median\" x1=\"0\" y1=\"" + num(my) + "\" x2=\"" + num(kRunWidth) +
	     "\" y2=\"" + num(my) + "\"/>";
	// The limits' numbers are kept back for the value-axis group, but their lines are drawn
	// outside it: the rule ".value-axis line" is more specific than ".limit" and would turn them
	// grey.
	std::string numbers;
	for (double mark : { limit.low, limit.high }) {
		const double y = y_of(mark);
		h += "<line class=\"limit\" x1=\"0\" y1=\"" + num(y) + "\" x2=\"" + num(kRunWidth) +
		     "\" y2=\"" + num(y) + "\"><title>limit " + escape(number_text(mark)) +
		     "</title></line>";
		numbers += "<text x=\"-5\" y=\"" + num(y + 3) + "\" text-anchor=\"end\">" +
			   escape(number_text(mark)) + "</text>";
	}
	h += "<g class=\"value-axis\"><line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"" + num(kRunHeight) +
	     "\"/>" + numbers + "<text class=\"axis-title\" transform=\"translate(" +
	     num(12 - kMargin) + " " + num(kRunHeight / 2) +
	     ") rotate(-90)\" text-anchor=\"middle\">" + escape(limit.unit) + "</text></g>";
	const std::string &first = lot.dumps[charted.front()].build_date;
	const std::string &last = lot.dumps[charted.back()].build_date;
	h += "<g class=\"order-axis\"><text x=\"0\" y=\"" + num(kRunHeight + 12) + "\">" +
	     escape(first) + "</text><text x=\"" + num(kRunWidth) + "\" y=\"" +
	     num(kRunHeight + 12) + "\" text-anchor=\"end\">" + escape(last) +
	     "</text><text class=\"axis-title\" x=\"" + num(kRunWidth / 2) + "\" y=\"" +
	     num(kRunHeight + 24) + "\" text-anchor=\"middle\">build order</text></g>";
	return h + "</g></svg></figure>\n";
}

std::string run_charts(const lot_context &lot)
{
	const lot_release &r = *lot.release;
	const std::vector<size_t> &charted = r.charted;
	// Inverts charted: for charted 4, 0, 2 the places are place[4] = 0, place[0] = 1 and place[2]
	// = 2. Dumps that are not charted keep 0, which says nothing about them.
	std::vector<size_t> place(lot.dumps.size(), 0);
	for (size_t at = 0; at < charted.size(); at++)
		place[charted[at]] = at;
	std::string h =
		"<section id=\"run-charts\"><h2>Run charts</h2><p>Each limit's values in build order "
		"(dumps with every block valid). Orange lines: the limits; black line: the median; "
		"red bands: runs that break a Western Electric rule (";
	h += std::to_string(r.drift.size()) + " in the lot";
	if (r.baseline_path)
		h += "; centred on the baseline " + escape(*r.baseline_path) +
		     ", whose median is the green line and whose p5 to p95 the green band";
	h += "). Red dots: values beyond the plot, drawn at its edge.</p>\n";
	for (size_t k = 0; k < r.tests.size(); k++)
		h += run_chart(lot, k, charted, place);
	return h + "</section>\n";
}

std::string heatmaps(const lot_context &lot, const std::vector<shading_grid> &grids)
{
	std::string h =
		"<section id=\"falloff-heatmap\"><h2>Lens-shading falloff of the median module</h2>";
	// Both are checked because the caption below dereferences median_module, and the grids arrive
	// separately from the caller.
	if (grids.empty() || !lot.analysis.median_module) {
		return h + "<p>No dump with a valid lens-shading block.</p></section>\n";
	}
	h += "<p>" + escape(lot.dumps[*lot.analysis.median_module].path) +
	     ": each gain over the channel's centre gain, blue at the lowest, red at the highest.</p>";
	for (const shading_grid &grid : grids) {
		const std::vector<double> &g = grid.points;
		// A centre gain of 0 is replaced by 1 to avoid dividing by zero; the gains are then shown
		// as they are.
		const double centre = g[kGridCentre] != 0 ? g[kGridCentre] : 1.0;
		const auto [mn, mx] = std::minmax_element(g.begin(), g.end());
		const double lo = *mn / centre, hi = *mx / centre;
		h += "<figure class=\"heatmap\"><figcaption>" + escape(grid.label) + " " + num(lo) +
		     " to " + num(hi) +
		     "</figcaption><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
		     std::to_string(kGridColumns * kCell) + "\" height=\"" +
		     std::to_string(kGridRows * kCell) + "\">";
		// Points are stored row by row: the remainder gives the column and the quotient the row,
		// so column 2 of row 1 is drawn at x 28, y 14.
		for (unsigned i = 0; i < kGridPoints; i++) {
			const double v = g[i] / centre;
			// A grid whose gains are all equal has no range to scale by and is drawn entirely in
			// the lowest colour.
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
	// Cells are plain text and are escaped here, so callers must pass neither markup nor text that
	// is already escaped.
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
	// Bars are scaled to the first bin, which has to be the largest for the others to fit: counts
	// of 30 and 10 give widths of 240 and 80. The early return above guarantees that there is a
	// first bin.
	const double tallest = double(bin_count(r, order[0]));
	std::string h = "<svg id=\"pareto\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
			num(kLabel + kBarWidth + 60) + "\" height=\"" +
			num(kRow * double(order.size())) + "\">";
	for (size_t k = 0; k < order.size(); k++) {
		const size_t count = bin_count(r, order[k]);
		const double y = kRow * double(k);
		const double width = std::max(1.0, kBarWidth * double(count) / tallest);
		const std::string name = bin_name(order[k]);
		h += "<text x=\"0\" y=\"" + num(y + 13) + "\">" +
		     std::to_string(static_cast<int>(order[k])) + " " + escape(name) +
		     "</text><rect class=\"bar beyond\" x=\"" + num(kLabel) + "\" y=\"" +
		     num(y + 3) + "\" width=\"" + num(width) + "\" height=\"" + num(kRow - 6) +
		     "\"><title>" + std::to_string(count) + " " + escape(name) +
		     "</title></rect><text x=\"" + num(kLabel + width + 4) + "\" y=\"" +
		     num(y + 13) + "\">" + std::to_string(count) + "</text>";
	}
	return h + "</svg>\n";
}

/* The verdict, the bin Pareto, the capability table and the failing files. */
std::string release_section(const lot_context &lot)
{
	const lot_release &r = *lot.release;
	std::string verdict = verdict_line(lot.module, r);
	// The last character of the verdict line is left off the page. pop_back needs a string that is
	// not empty, so verdict_line must return at least one character.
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
			   number_text(t.limit.high), std::to_string(t.count),
			   std::to_string(t.fails), number_text(t.mean), number_text(t.stdev),
			   number_text(t.cp), number_text(t.cpk), number_text(t.ppk) });
	h += "</table>\n<h2>Failing files</h2><table id=\"failing\"><tr><th>file</th><th>identity</th>"
	     "<th>bin</th><th>first failing test</th></tr>\n";
	size_t shown = 0;
	for (size_t i = 0; i < lot.dumps.size(); i++) {
		// bins runs parallel to lot.dumps, one entry per input file.
		const dump_bin &b = r.bins[i];
		// The order of the tests matters: shown goes up only for failing files, and goes on
		// counting past the cap. With 620 failing files, 500 rows are written and the note below
		// reports 120 more.
		if (b.bin == hard_bin::pass || shown++ >= kMaxRows)
			continue;
		// front() requires that every file whose bin is not pass names at least one failed test.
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

std::string histograms(const lot_context &lot)
{
	const lot_analysis &a = lot.analysis;
	std::string h =
		"<h2>Histograms</h2><p>Dashed red lines: the outlier thresholds, median &plusmn; " +
		escape(number_text(lot.outlier_mad)) +
		" MAD; black line: the median. Where values lie beyond the thresholds, the plot spans the thresholds and its first and last bars (red) gather the values beyond them." +
		std::string(lot.release ? " Orange lines: the test limits." : "") +
		(lot.release && lot.release->baseline_path
			 ? " Green outline: the baseline " + escape(*lot.release->baseline_path) +
				   ", scaled to the lot's number of dumps."
			 : std::string()) +
		"</p>\n<div id=\"histograms\">\n";
	/* Each histogram counts every dump: a large lot's take the jobs' threads. */
	std::vector<std::string> figures(a.quantities.size());
	// Each call writes only its own slot of a vector sized beforehand, so the threads share no
	// element. Joining the figures afterwards in index order makes the page the same for any
	// number of jobs.
	for_each_index(figures.size(), lot.jobs, [&](size_t q) { figures[q] = histogram(lot, q); });
	for (const std::string &figure : figures)
		h += figure;
	return h + "</div>\n";
}

} // namespace

std::string lot_html(const lot_context &lot, const std::vector<shading_grid> &grids)
{
	// Builds the page from top to bottom by appending to one string. The functions that
	// dereference lot.release without checking it, release_section and run_charts, are called only
	// under the check below, and the release's style rules are added under the same condition.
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
		".count-axis line,.value-axis line{stroke:#555}.axis-title{font-style:italic}\n" +
		std::string(
			lot.release
				? ".limit{stroke:#e08000;stroke-width:2}.pass{color:#070}#verdict{font-size:120%}#pareto text{font-size:12px}\n"
				  ".run{fill:none;stroke:#3a6fb0;stroke-width:1}.point.beyond{fill:#d22}"
				  ".violation{fill:#d22;fill-opacity:0.25}.run-chart{margin:0 0 1em}\n"
				  ".baseline{fill:none;stroke:#080;stroke-width:1.5}"
				  ".baseline-band{fill:#080;fill-opacity:0.12}"
				  ".baseline-median{stroke:#080;stroke-width:1;stroke-dasharray:6 3}\n"
				: "") +
		"</style></head><body>\n";
	h += "<h1>Lot of " + escape(lot.module.name) + " (" + lot.module.layout->title + ")</h1>\n";
	/* A release is read for its limits first: their plots follow the failing files. */
	if (lot.release)
		h += release_section(lot) + histograms(lot) + run_charts(lot);
	// The invalid and not-dump counts are unsigned differences, so they rely on valid dumps being
	// counted among the dumps, and dumps among the files.
	h += "<p id=\"counts\">" + std::to_string(a.files) + " files, " + std::to_string(a.dumps) +
	     " dumps, " + std::to_string(a.valid) + " valid, " + std::to_string(a.dumps - a.valid) +
	     " invalid, " + std::to_string(a.files - a.dumps) + " not dumps; " +
	     std::to_string(a.findings_in_all()) + " findings" +
	     (lot.library.empty() ? "" : "; cross-checked against " + escape(lot.library)) +
	     ".</p>\n";

	h += "<h2>Findings, worst first</h2><table id=\"findings\"><tr><th>kind</th><th>file</th><th>finding</th></tr>\n";
	for (size_t i = 0; i < a.findings.size() && i < kMaxRows; i++)
		h += row({ finding_kind_name(a.findings[i].kind),
			   lot.dumps[a.findings[i].dump].path, a.findings[i].text });
	h += "</table>\n";
	/* The text summary lists up to kMaxFindings (lot_stats.h); the rest are counted there too. */
	const std::string rest = unlisted_findings(a, kMaxRows);
	if (!rest.empty())
		h += "<p id=\"more-findings\">And " + escape(rest) +
		     (a.findings.size() == a.findings_in_all()
			      ? std::string(", listed in the text summary")
			      : "; the text summary lists the first " +
					std::to_string(a.findings.size())) +
		     ".</p>\n";

	h += "<h2>Blocks</h2><table id=\"blocks\"><tr><th>block</th><th>valid</th><th>empty</th><th>bad checksum</th><th>bad flag</th></tr>\n";
	// a.blocks is indexed by the block's position in the module's layout, so it needs an entry for
	// every block of that layout.
	const std::span<const layout_block> blocks = lot.module.layout->blocks;
	for (size_t b = 0; b < blocks.size(); b++)
		h += row({ blocks[b].name, std::to_string(a.blocks[b].valid),
			   std::to_string(a.blocks[b].empty),
			   std::to_string(a.blocks[b].bad_checksum),
			   std::to_string(a.blocks[b].bad_flag) });
	h += "</table>\n";

	// With a release the histograms were already written above. Writing them in one place only
	// keeps the figures' ids unique in the page.
	if (!lot.release)
		h += histograms(lot);

	h += "<h2>Outliers</h2><table id=\"outliers\"><tr><th>file</th><th>quantity</th><th>value</th><th>median</th><th>distance (MAD)</th></tr>\n";
	for (size_t i = 0; i < a.outliers.size() && i < kMaxRows; i++) {
		const lot_outlier &o = a.outliers[i];
		h += row({ lot.dumps[o.dump].path, a.quantities[o.quantity].name,
			   number_text(o.value), number_text(a.stats[o.quantity].median),
			   number_text(o.distance) });
	}
	h += "</table>\n<h2>Duplicates</h2><table id=\"duplicates\"><tr><th>same</th><th>key</th><th>files</th></tr>\n";
	// The pairs hold pointers to the two lists so that building this initializer list does not
	// copy the groups.
	for (const auto &[what, groups] : { std::pair{ "content", &a.same_content },
					    std::pair{ "calibration", &a.same_calibration } })
		for (const duplicate_group &g : *groups) {
			std::string files;
			for (size_t i : g.dumps)
				files += (files.empty() ? "" : ", ") + lot.dumps[i].path;
			h += row({ what, g.key, files });
		}
	h += "</table>\n";
	h += heatmaps(lot, grids);
	h += "<h2>Quantities</h2><table id=\"quantities\"><tr><th>name</th><th>count</th><th>min</th><th>p1</th><th>median</th><th>p99</th><th>max</th><th>MAD</th></tr>\n";
	// quantities and stats share the index q, as do each dump's values.
	for (size_t q = 0; q < a.quantities.size(); q++) {
		const quantity_stats &s = a.stats[q];
		h += row({ a.quantities[q].name, std::to_string(s.count), number_text(s.min),
			   number_text(s.p1), number_text(s.median), number_text(s.p99),
			   number_text(s.max), number_text(s.mad) });
	}
	return h + "</table>\n</body></html>\n";
}

} // namespace camhost
