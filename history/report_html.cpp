// SPDX-License-Identifier: Apache-2.0
#include "history/report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "camhost/io/input_error.h"
#include "camhost/io/printable.h"
#include "camhost/lot/lot_stats.h"
#include "history/queries.h"

namespace history {

namespace {

// Renders the history as one HTML string and puts it on disk. report_html() runs the queries and
// appends the lot table, the week table, one SVG chart per quantity and the duplicate sets;
// cells() escapes table text, and trend_chart() maps groups to pixels inside the margins set here.
// write_report() has the whole page in memory before replace_file() touches the disk, so a query
// that throws leaves an existing report as it was.
constexpr double kWidth = 640, kHeight = 200, kLeft = 70, kRight = 10, kTop = 10, kBottom = 40;
/* Beyond this many groups only every n-th gets its name under the axis. */
constexpr size_t kLabelledGroups = 16;

std::string escape(const std::string &text)
{
	return camhost::html_text(text);
}

std::string num(double v)
{
	char t[32];
	snprintf(t, sizeof(t), "%.2f", v);
	return t;
}

// Takes a fraction, not a percentage: 0.975 gives "97.50 %".
std::string percent(double v)
{
	char t[32];
	snprintf(t, sizeof(t), "%.2f %%", 100.0 * v);
	return t;
}

// Escapes each item itself, so callers pass raw text; text escaped beforehand would show its
// entities on the page.
std::string cells(std::initializer_list<std::string> items, const char *tag = "td")
{
	std::string r = "<tr>";
	for (const std::string &c : items)
		r += std::string("<") + tag + ">" + escape(c) + "</" + tag + ">";
	return r + "</tr>\n";
}

// In a CSS selector a dot starts a class name, so "a.b" becomes "a-b" and can be selected by id.
std::string id_of(const std::string &name)
{
	std::string id;
	for (char c : name)
		id += (c == '.' ? '-' : c);
	return id;
}

std::string yield_table(const char *id, const char *key, const std::vector<yield_group> &groups)
{
	std::string t = std::string("<table id=\"") + id + "\">\n" +
			cells({ key, "files", "passed", "yield" }, "th");
	for (const yield_group &g : groups)
		t += cells({ g.key, std::to_string(g.files), std::to_string(g.passed),
			     percent(g.yield) });
	return t + "</table>\n";
}

std::string trend_chart(const trend_result &t)
{
	const size_t n = t.groups.size();
	std::string s = "<figure class=\"trend\" id=\"trend-" + id_of(t.quantity) +
			"\"><figcaption>" + escape(t.quantity) + "</figcaption>\n";
	// The range below starts from groups[0], so an empty trend has to leave here, with its figure
	// closed.
	if (n == 0)
		return s + "<p>no values</p></figure>\n";
	double lo = t.groups[0].p5, hi = t.groups[0].p95;
	for (const trend_group &g : t.groups) {
		lo = std::min(lo, g.p5);
		hi = std::max(hi, g.p95);
	}
	// With a baseline under two groups the control lines are not drawn, and they must not stretch
	// the scale either.
	const bool limits = t.control.baseline >= 2;
	if (limits) {
		lo = std::min(lo, t.control.centre - 3 * t.control.sigma);
		hi = std::max(hi, t.control.centre + 3 * t.control.sigma);
	}
	// A flat series, such as one group whose percentiles are equal, has hi == lo and y() would
	// divide by zero. Half a unit each way puts it at mid-height.
	if (!(hi > lo)) {
		lo -= 0.5;
		hi += 0.5;
	}
	const double plot_w = kWidth - kLeft - kRight, plot_h = kHeight - kTop - kBottom;
	// Centres each group in its own slot: plot_w is 560, so four groups get slots of 140 and sit
	// at 140, 280, 420 and 560.
	auto x = [&](size_t i) { return kLeft + (double(i) + 0.5) * plot_w / double(n); };
	// SVG's y axis points down, so hi lands on the top edge at 10 and lo on the bottom edge at
	// 160.
	auto y = [&](double v) { return kTop + (hi - v) / (hi - lo) * plot_h; };

	s += "<svg width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) + "\" viewBox=\"0 0 " +
	     num(kWidth) + " " + num(kHeight) + "\">\n";
	s += "<rect class=\"frame\" x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" +
	     num(plot_w) + "\" height=\"" + num(plot_h) + "\"/>\n";
	std::string band;
	for (size_t i = 0; i < n; i++)
		band += num(x(i)) + "," + num(y(t.groups[i].p95)) + " ";
	// Comes back along p5 from right to left, so the polygon encloses the band instead of crossing
	// itself. Testing before the decrement lets the unsigned index reach 0 and still stop.
	for (size_t i = n; i-- > 0;)
		band += num(x(i)) + "," + num(y(t.groups[i].p5)) + " ";
	s += "<polygon class=\"band\" points=\"" + band + "\"/>\n";
	if (limits) {
		const double c = t.control.centre, sd = t.control.sigma;
		for (const auto &[cls, v] : { std::pair<const char *, double>{ "centre", c },
					      { "limit", c + 3 * sd },
					      { "limit", c - 3 * sd } })
			s += std::string("<line class=\"") + cls + "\" x1=\"" + num(kLeft) +
			     "\" x2=\"" + num(kLeft + plot_w) + "\" y1=\"" + num(y(v)) +
			     "\" y2=\"" + num(y(v)) + "\"/>\n";
	}
	std::string line;
	for (size_t i = 0; i < n; i++)
		line += num(x(i)) + "," + num(y(t.groups[i].median)) + " ";
	s += "<polyline class=\"median\" points=\"" + line + "\"/>\n";
	// Rounds up so that no more than kLabelledGroups names appear: 16 groups give 1, 17 give 2 (9
	// names), 40 give 3 (14 names).
	const size_t every = (n + kLabelledGroups - 1) / kLabelledGroups;
	for (size_t i = 0; i < n; i++) {
		const trend_group &g = t.groups[i];
		std::string rules;
		for (int r : g.rules)
			rules += (rules.empty() ? "" : ",") + std::to_string(r);
		s += "<circle class=\"" + std::string(rules.empty() ? "point" : "point violation") +
		     "\" cx=\"" + num(x(i)) + "\" cy=\"" + num(y(g.median)) + "\" r=\"" +
		     (rules.empty() ? "3" : "5") + "\"><title>" + escape(g.key) + ": median " +
		     camhost::number_text(g.median) + ", p5 " + camhost::number_text(g.p5) +
		     ", p95 " + camhost::number_text(g.p95) + ", " + std::to_string(g.count) +
		     " dumps" + (rules.empty() ? "" : "; rules " + rules) + "</title></circle>\n";
		if (i % every == 0)
			s += "<text class=\"group\" x=\"" + num(x(i)) + "\" y=\"" +
			     num(kHeight - kBottom + 14) + "\">" + escape(g.key) + "</text>\n";
	}
	s += "<text class=\"scale\" x=\"" + num(kLeft - 4) + "\" y=\"" + num(kTop + 10) + "\">" +
	     camhost::number_text(hi) + "</text>\n";
	s += "<text class=\"scale\" x=\"" + num(kLeft - 4) + "\" y=\"" + num(kTop + plot_h) +
	     "\">" + camhost::number_text(lo) + "</text>\n";
	s += "</svg>\n";
	size_t marked = 0;
	for (const trend_group &g : t.groups)
		marked += g.rules.empty() ? 0 : 1;
	// The wording counts lots, which holds because report_html() asks for trends grouped by lot.
	s += "<p>centre " + camhost::number_text(t.control.centre) + ", sigma " +
	     camhost::number_text(t.control.sigma) + " from the first " +
	     std::to_string(t.control.baseline) + " lots; " + std::to_string(marked) +
	     " lots complete a drift rule</p>\n";
	return s + "</figure>\n";
}

// The class names must match those trend_chart() writes. The .violation rule has to follow .point:
// a marked circle carries both classes, and the later fill wins.
constexpr char kStyle[] =
	"body{font-family:sans-serif;margin:1.5em;color:#222}"
	"table{border-collapse:collapse;margin:0.5em 0 1.5em}"
	"th,td{border:1px solid #bbb;padding:2px 8px;text-align:left}"
	"td:nth-child(n+2){font-variant-numeric:tabular-nums}"
	".trend{display:inline-block;vertical-align:top;width:650px;margin:0 1em 1em 0}"
	".trend p{font-size:12px;margin:2px 0}"
	".frame{fill:none;stroke:#888}.band{fill:#9ecae1;fill-opacity:0.6;stroke:none}"
	".median{fill:none;stroke:#08519c;stroke-width:2}"
	".centre{stroke:#444;stroke-dasharray:4 3}.limit{stroke:#c00;stroke-dasharray:6 3}"
	".point{fill:#08519c}.violation{fill:#d00;stroke:#600}"
	".group{font-size:10px;text-anchor:middle}.scale{font-size:10px;text-anchor:end}";

} // namespace

std::string report_html(store &db)
{
	std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
			   "<title>camhost lot history</title><style>" +
			   std::string(kStyle) + "</style></head><body>\n<h1>Lot history</h1>\n";
	const std::vector<lot_row> lots = list_lots(db);
	page += "<h2>Yield per lot</h2>\n<table id=\"lots\">\n" +
		cells({ "lot", "module", "station", "screened at", "dumps", "passed", "yield" },
		      "th");
	for (const lot_row &l : lots)
		page += cells({ l.lot, l.module, l.station, l.screened_at, std::to_string(l.dumps),
				std::to_string(l.passed), percent(l.yield) });
	page += "</table>\n<h2>Yield per week of build</h2>\n" +
		yield_table("weeks", "week", yield_by(db, grouping::week));

	page += "<h2>Trends by lot</h2>\n<p>Median of each lot (line), its 5th to 95th percentile "
		"(band), the centre and 3-sigma limits (dashed) from the first " +
		std::to_string(kBaselineGroups) +
		" lots; a red point completes a Western Electric rule.</p>\n<div id=\"trends\">\n";
	for (const trend_result &t : quantity_trends(db, quantity_names(db), grouping::lot))
		page += trend_chart(t);
	page += "</div>\n<h2>Duplicates across lots</h2>\n<table id=\"duplicates\">\n" +
		cells({ "set", "kind", "hash", "lot", "file" }, "th");
	size_t set = 0;
	for (const duplicate_set &s : find_duplicates(db)) {
		// Skipped before the counter moves, so the set numbers on the page run without gaps.
		if (s.lots < 2)
			continue;
		set++;
		for (const duplicate_member &m : s.members)
			page += cells({ std::to_string(set), s.kind, s.hash, m.lot, m.file });
	}
	return page + "</table>\n</body></html>\n";
}

// A reader of path finds either the old file or the complete new one, because rename swaps them in
// one step. That works only within one file system, hence a temporary name made from path itself.
void replace_file(const std::string &path, const std::string &text, const std::string &what)
{
	std::string temp = path + ".XXXXXX";
	// mkstemp writes the chosen name over the X's, so temp holds the real file name from here on.
	const int fd = mkstemp(temp.data());
	if (fd < 0)
		throw camhost::input_error(what + ": cannot write " + path + ": " +
					   strerror(errno));
	/* mkstemp makes the file private; the page is as readable as any other output. */
	int error = fchmod(fd, 0644) == 0 ? 0 : errno;
	size_t done = 0;
	// write may take fewer bytes than asked, so the loop goes on from done; an interrupted call is
	// simply repeated.
	while (!error && done < text.size()) {
		const ssize_t n = write(fd, text.data() + done, text.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			// A return of 0 sets no errno, so a full disk is reported in its place and the loop
			// cannot spin.
			error = n < 0 ? errno : ENOSPC;
			break;
		}
		done += size_t(n);
	}
	// close can report a write error that was held back, so it counts as a failure, but an earlier
	// error is kept as the likelier cause.
	if (close(fd) != 0 && !error)
		error = errno;
	if (!error && rename(temp.c_str(), path.c_str()) != 0)
		error = errno;
	// The cause is already saved in error, so unlink may change errno without spoiling the
	// message.
	if (error) {
		unlink(temp.c_str());
		throw camhost::input_error(what + ": cannot write " + path + ": " +
					   strerror(error));
	}
}

void write_report(store &db, const std::string &path)
{
	replace_file(path, report_html(db), "--html");
}

} // namespace history
