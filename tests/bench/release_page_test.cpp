// SPDX-License-Identifier: Apache-2.0
/*
 * The release page of a planted lot in a real browser (chromium-headless-
 * shell, offline, as lot_html_test.cpp drives it): limits proposed from a
 * golden lot, a lot with planted faults released against them, and the
 * rendered DOM held against the manifest of what was planted, the text
 * summary and --summary. One planted out-of-range file is renamed with
 * HTML's own characters, and so is the baseline's folder, so that every
 * place they are shown must escape them. Skipped without the browser.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/bench/camhost_runner.h"
#include "tests/bench/headless_browser.h"

namespace camtest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char *kModule = "quarv_imx486_ofilm_ii";
/* Folder and file names with markup in them, as a page must show them: &, < and > as entities. */
constexpr const char *kGolden = "gold<i>&en";
constexpr const char *kGoldenShown = "gold&lt;i&gt;&amp;en";
constexpr const char *kRenamedPrefix = "x<i>&";
constexpr size_t kGoldenDumps = 60;

/* Everything the tests read, made once: two lots, two releases, two rendered pages. */
struct PlantedRelease {
	ScratchFolder scratch;
	/*
	 * Why it could not be made, and what the browser's console said: a
	 * failure while the suite is set up would skip its tests, so the tests
	 * report these.
	 */
	std::string problem, console;
	json manifest, limits, summary, plain_summary, golden_summary;
	std::string text;	    /* the text output of the release with a baseline */
	std::string renamed;	    /* the out-of-range file, renamed */
	std::string dom, plain_dom; /* with and without --baseline */
};

std::string made(PlantedRelease &p, const std::vector<std::string> &args, int status,
		 std::string *out = nullptr)
{
	const CamhostResult r = run_camhost(args, p.scratch.path());
	if (r.status != status)
		return "camhost " + args[0] + ": status " + std::to_string(r.status) +
		       ", expected " + std::to_string(status) + ": " + r.err;
	if (out)
		*out = r.out;
	return "";
}

std::string rendered(PlantedRelease &p, const std::string &page, std::string &dom)
{
	const std::string out = p.scratch.file(page + ".dom"), log = p.scratch.file(page + ".log");
	if (load_page(headless_browser(), p.scratch.file(page), { "--dump-dom" },
		      p.scratch.file("profile-" + page), out, log) != 0)
		return "the browser failed on " + page + ": " + text_of(log);
	p.console += console_messages(text_of(log));
	dom = text_of(out);
	return "";
}

std::string make(PlantedRelease &p)
{
	std::string problem, manifest;
	const std::string module = kModule;
	if (!(problem = made(p,
			     { "image", module, "--lot", std::to_string(kGoldenDumps), "--seed",
			       "5", "--faults", "0", "-o", kGolden },
			     0))
		     .empty() ||
	    !(problem = made(p, { "limits", module, kGolden, "-o", "limits.json" }, 0)).empty() ||
	    !(problem = made(p,
			     { "image", module, "--lot", "120", "--seed", "11", "--faults", "0.12",
			       "-o", "lot" },
			     0, &manifest))
		     .empty())
		return problem;
	p.manifest = json::parse(manifest);
	p.limits = json::parse(text_of(p.scratch.file("limits.json")));
	for (json &planted : p.manifest["planted"])
		if (planted["fault"] == "out of range" && p.renamed.empty()) {
			p.renamed = kRenamedPrefix + planted["file"].get<std::string>();
			fs::rename(p.scratch.file("lot/" + planted["file"].get<std::string>()),
				   p.scratch.file("lot/" + p.renamed));
			planted["file"] = p.renamed;
		}
	if (p.renamed.empty())
		return "the lot has no out-of-range file";
	/*
	 * The first file, clean and copied by none, is built on the first day:
	 * renamed to sort last, it is last in path order but not in build order.
	 */
	const std::string first = p.manifest["files"][0];
	for (const json &planted : p.manifest["planted"])
		if (planted["file"] == first || planted.value("of", "") == first)
			return "the lot's first file is planted";
	fs::rename(p.scratch.file("lot/" + first), p.scratch.file("lot/y" + first));
	const std::vector<std::string> release = { "lot", module, "lot", "--limits",
						   "limits.json" };
	std::vector<std::string> with_baseline = release, plain = release, golden = release;
	with_baseline.insert(with_baseline.end(), { "--baseline", kGolden, "--summary",
						    "summary.json", "--html", "page.html" });
	plain.insert(plain.end(), { "--summary", "plain.json", "--html", "plain.html" });
	golden[2] = kGolden;
	golden.insert(golden.end(), { "--summary", "golden.json" });
	if (!(problem = made(p, with_baseline, 1, &p.text)).empty() ||
	    !(problem = made(p, plain, 1)).empty() || !(problem = made(p, golden, 0)).empty() ||
	    !(problem = rendered(p, "page.html", p.dom)).empty() ||
	    !(problem = rendered(p, "plain.html", p.plain_dom)).empty())
		return problem;
	p.summary = json::parse(text_of(p.scratch.file("summary.json")));
	p.plain_summary = json::parse(text_of(p.scratch.file("plain.json")));
	p.golden_summary = json::parse(text_of(p.scratch.file("golden.json")));
	return "";
}

class ReleasePage : public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		if (headless_browser().empty())
			return;
		planted_ = std::make_unique<PlantedRelease>();
		planted_->problem = make(*planted_);
	}
	static void TearDownTestSuite() { planted_.reset(); }

	void SetUp() override
	{
		if (!planted_)
			GTEST_SKIP() << "chromium-headless-shell is not installed";
		ASSERT_EQ(planted_->problem, "");
		/* An SVG attribute the browser refuses (a negative width) is logged to the console. */
		EXPECT_EQ(planted_->console, "");
	}

	static std::unique_ptr<PlantedRelease> planted_;
};

std::unique_ptr<PlantedRelease> ReleasePage::planted_;

/* The text from the first `from` on up to the next `to` after it; empty when there is no `from`. */
std::string between(const std::string &text, const std::string &from, const std::string &to)
{
	const size_t at = text.find(from);
	if (at == std::string::npos)
		return "";
	const size_t end = text.find(to, at + from.size());
	return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::vector<std::smatch> matches(const std::string &text, const std::regex &pattern)
{
	return { std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator() };
}

size_t occurrences(const std::string &text, const std::string &what)
{
	size_t n = 0;
	for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
		n++;
	return n;
}

/* A name as the page's element ids spell it: dots as dashes. */
std::string id_of(std::string name)
{
	std::replace(name.begin(), name.end(), '.', '-');
	return name;
}

/* A path as the DOM shows it, for the lot's names: HTML's own characters as entities. */
std::string shown(const std::string &path)
{
	std::string t;
	for (char c : path)
		t += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
	return t;
}

TEST_F(ReleasePage, OpensWithTheVerdictLineThenBinsCapabilityFailuresAndCharts)
{
	const std::string &dom = planted_->dom;
	const std::string first_line = planted_->text.substr(0, planted_->text.find('\n'));
	/* Each planted file fails; the yield to a tenth, cut. */
	const size_t passed = 120 - planted_->manifest["planted"].size();
	EXPECT_EQ(first_line.rfind("FAIL " + std::string(kModule) + ": yield " +
					   std::to_string(passed * 1000 / 120 / 10) + "." +
					   std::to_string(passed * 1000 / 120 % 10) + "% (" +
					   std::to_string(passed) + "/120); ",
				   0),
		  0u)
		<< first_line;
	EXPECT_EQ(between(dom, "<p id=\"verdict\"", "</p>"),
		  "<p id=\"verdict\" class=\"bad\"><strong>" + first_line +
			  "</strong> (at least 100% needed)");
	/* The verdict comes first after the title, and the release's parts follow in reading order. */
	EXPECT_LT(dom.find("</h1>"), dom.find("id=\"verdict\""));
	size_t last = 0;
	for (const char *id : { "verdict", "pareto", "capability", "failing", "histograms",
				"run-charts", "counts", "findings" }) {
		const size_t at = dom.find(std::string("id=\"") + id + "\"");
		ASSERT_NE(at, std::string::npos) << id;
		EXPECT_GT(at, last) << id << " is out of order";
		last = at;
	}
}

TEST_F(ReleasePage, ParetoCountsEachPlantedClassLargestFirst)
{
	/* As planted: empty blocks and broken checksums bin as invalid, duplicates as copies. */
	std::map<std::string, size_t> expected;
	for (const json &p : planted_->manifest["planted"]) {
		const std::string fault = p["fault"];
		expected[fault == "duplicate"	   ? "4 copy"
			 : fault == "out of range" ? "6 limit failure"
						   : "3 invalid block"]++;
	}
	std::vector<std::pair<size_t, std::string>> order;
	for (const auto &[bin, count] : expected)
		order.emplace_back(count, bin);
	/* Largest first, ties in bin order. */
	std::stable_sort(order.begin(), order.end(),
			 [](const auto &a, const auto &b) { return a.first > b.first; });
	std::vector<std::string> wanted;
	for (const auto &[count, bin] : order)
		wanted.push_back(bin + ": " + std::to_string(count));

	const std::string pareto = between(planted_->dom, "<svg id=\"pareto\"", "</svg>");
	std::vector<std::string> drawn;
	for (const std::smatch &m :
	     matches(pareto, std::regex("<text [^>]*>(\\d [a-z ]+)</text><rect [^>]*><title>(\\d+) "
					"([a-z ]+)</title></rect><text [^>]*>(\\d+)</text>"))) {
		drawn.push_back(m[1].str() + ": " + m[2].str());
		EXPECT_EQ(m[1].str().substr(2), m[3].str());
		EXPECT_EQ(m[2].str(), m[4].str());
	}
	EXPECT_EQ(drawn, wanted);
}

TEST_F(ReleasePage, FailingFilesShowIdentityBinAndFirstFailingTest)
{
	std::map<std::string, std::string> expected; /* by file name, as the lot sorts them */
	for (const json &p : planted_->manifest["planted"]) {
		const std::string fault = p["fault"];
		const std::string file = p["file"];
		expected[file] =
			fault == "duplicate" ? "4 copy</td><td>copy"
			: fault == "out of range"
				? "6 limit failure</td><td>" + p["field"].get<std::string>()
				: "3 invalid block</td><td>block." + p["block"].get<std::string>();
	}
	const std::string table = between(planted_->dom, "<table id=\"failing\">", "</table>");
	const std::vector<std::smatch> rows = matches(table, std::regex("<tr><td>.*?</tr>"));
	ASSERT_EQ(rows.size(), expected.size()) << table;
	size_t k = 0;
	for (const auto &[file, rest] : expected) {
		/* The identity: the maker's module id (7 for OFilm) and a build date. */
		const std::string row = rows[k++].str();
		EXPECT_TRUE(std::regex_match(
			row,
			std::regex("<tr><td>lot/" +
				   std::regex_replace(shown(file), std::regex("[.&;]"), "\\$&") +
				   "</td><td>module 7, \\d{4}-\\d\\d-\\d\\d</td><td>" + rest +
				   "</td></tr>")))
			<< row << " for " << file;
	}
}

/* What the figure of a histogram or run chart holds: its elements of class cls, their titles. */
std::vector<std::string> titles_of(const std::string &figure, const std::string &element,
				   const std::string &cls)
{
	std::vector<std::string> titles;
	for (const std::smatch &m : matches(figure, std::regex("<" + element + " class=\"" + cls +
							       "\"[^>]*><title>([^<]*)</title>")))
		titles.push_back(m[1]);
	return titles;
}

double attribute(const std::string &element, const std::string &name)
{
	std::smatch m;
	if (!std::regex_search(element, m, std::regex(" " + name + "=\"([-0-9.]+)\"")))
		return NAN;
	return std::stod(m[1]);
}

TEST_F(ReleasePage, HistogramPerLimitWithItsLimitsUnitAndCountAxis)
{
	const std::string &dom = planted_->plain_dom;
	ASSERT_EQ(planted_->limits["limits"].size(), 41u);
	for (const json &limit : planted_->limits["limits"]) {
		const std::string name = limit["name"];
		SCOPED_TRACE(name);
		const std::string figure =
			between(dom, "<figure class=\"histogram\" id=\"hist-" + id_of(name) + "\">",
				"</figure>");
		ASSERT_FALSE(figure.empty());

		/* Both limits drawn, as lines titled with their values. */
		const std::vector<std::string> lines = titles_of(figure, "line", "limit");
		ASSERT_EQ(lines.size(), 2u);
		EXPECT_DOUBLE_EQ(std::stod(lines[0].substr(6)), limit["low"].get<double>())
			<< lines[0];
		EXPECT_DOUBLE_EQ(std::stod(lines[1].substr(6)), limit["high"].get<double>())
			<< lines[1];

		/* The value axis names the unit; the count axis is numbered from 0 in even steps. */
		EXPECT_NE(between(figure, "<g class=\"value-axis\">", "</g>")
				  .find("text-anchor=\"middle\">" +
					limit["unit"].get<std::string>() + "</text>"),
			  std::string::npos);
		const std::string axis = between(figure, "<g class=\"count-axis\">", "</g>");
		std::vector<double> ticks, tick_y;
		for (const std::smatch &m :
		     matches(axis, std::regex("<line x1=\"-3\" y1=\"([0-9.]+)\"[^>]*>"
					      "</line><text [^>]*>(\\d+)</text>"))) {
			tick_y.push_back(std::stod(m[1]));
			ticks.push_back(std::stod(m[2]));
		}
		EXPECT_NE(axis.find(">dumps</text>"), std::string::npos);

		/* The bars: their counts add up to the caption's, and the tallest sets the axis. */
		double tallest = 0, total = 0;
		for (const std::string &t : titles_of(figure, "rect", "bar"))
			tallest = std::max(tallest, std::stod(t)), total += std::stod(t);
		for (const std::string &t : titles_of(figure, "rect", "bar beyond"))
			tallest = std::max(tallest, std::stod(t)), total += std::stod(t);
		std::smatch caption;
		ASSERT_TRUE(
			std::regex_search(figure, caption, std::regex("<small>\\((\\d+) dumps;")));
		EXPECT_EQ(total, std::stod(caption[1]));

		ASSERT_GE(ticks.size(), 2u) << axis;
		const double step = ticks[1];
		const double decade = std::pow(10.0, std::floor(std::log10(step)));
		EXPECT_TRUE(step == decade || step == 2 * decade || step == 5 * decade) << step;
		EXPECT_EQ(ticks[0], 0);
		for (size_t k = 0; k < ticks.size(); k++)
			EXPECT_EQ(ticks[k], double(k) * step) << axis;
		EXPECT_LE(ticks.back(), tallest);
		EXPECT_GT(ticks.back() + step, tallest);
		/* A count of c stands 116 pixels * c / tallest above the plot's foot at 120. */
		for (size_t k = 0; k < ticks.size(); k++)
			EXPECT_NEAR(tick_y[k], 120 - 116 * ticks[k] / tallest, 0.006) << ticks[k];
		/* The tallest bar reaches the top of the count scale. */
		bool reaches = false;
		for (const std::smatch &m :
		     matches(figure, std::regex("<rect class=\"bar( beyond)?\"[^>]*>")))
			reaches = reaches || std::fabs(attribute(m[0], "y") - 4) < 0.006;
		EXPECT_TRUE(reaches);
	}
}

/* The runs a summary reports for a limit, as the chart titles them. */
std::vector<std::string> reported_runs(const json &summary, const std::string &name)
{
	std::vector<std::string> runs;
	for (const json &d : summary["drift"])
		if (d["name"] == name)
			runs.push_back(d["rule"].get<std::string>() + ", " +
				       shown(d["from"].get<std::string>()) + " to " +
				       shown(d["to"].get<std::string>()));
	return runs;
}

TEST_F(ReleasePage, RunChartsShadeEveryReportedRuleViolation)
{
	for (const auto &[dom, summary] :
	     { std::pair{ &planted_->dom, &planted_->summary },
	       std::pair{ &planted_->plain_dom, &planted_->plain_summary } }) {
		ASSERT_FALSE(summary->at("drift").empty());
		for (const json &test : summary->at("tests")) {
			const std::string name = test["name"];
			SCOPED_TRACE(name);
			const std::string figure = between(
				*dom, "<figure class=\"run-chart\" id=\"run-" + id_of(name) + "\">",
				"</figure>");
			ASSERT_FALSE(figure.empty());
			EXPECT_EQ(titles_of(figure, "rect", "violation"),
				  reported_runs(*summary, name));
			/* One point per dump charted, in one line. */
			const std::string run =
				between(figure, "<path class=\"run\" d=\"", "\"></path>");
			EXPECT_EQ(occurrences(run, " L") + occurrences(run, "M"),
				  test["count"].get<size_t>());
			const std::vector<std::string> lines = titles_of(figure, "line", "limit");
			ASSERT_EQ(lines.size(), 2u);
			EXPECT_DOUBLE_EQ(std::stod(lines[0].substr(6)), test["low"].get<double>());
			EXPECT_DOUBLE_EQ(std::stod(lines[1].substr(6)), test["high"].get<double>());
		}
	}
}

TEST_F(ReleasePage, PlantedOutOfRangeValueIsMarkedWhereItIsDrawn)
{
	const std::string figure = between(planted_->dom,
					   "<figure class=\"run-chart\" id=\"run-awb-r_over_gr\">",
					   "</figure>");
	const std::string file = "lot/" + shown(planted_->renamed);
	const std::vector<std::string> runs = titles_of(figure, "rect", "violation");
	ASSERT_NE(std::find(runs.begin(), runs.end(),
			    "one beyond 3 sigma, " + file + " to " + file),
		  runs.end());
	/* Far above the plot, drawn at its top edge, inside its own shaded run. */
	std::smatch point, band;
	ASSERT_TRUE(
		std::regex_search(figure, point,
				  std::regex("<circle class=\"point beyond\"[^>]*><title>" +
					     std::regex_replace(file, std::regex("[.&;]"), "\\$&") +
					     ": 4.5</title>")))
		<< figure;
	ASSERT_TRUE(std::regex_search(
		figure, band,
		std::regex("<rect class=\"violation\"[^>]*><title>one beyond 3 sigma, " +
			   std::regex_replace(file, std::regex("[.&;]"), "\\$&"))));
	EXPECT_EQ(attribute(point[0], "cy"), 0);
	const double x = attribute(point[0], "cx"), from = attribute(band[0], "x");
	EXPECT_NEAR(x, from + attribute(band[0], "width") / 2, 0.006);
	/*
	 * Built on the last day (the days are shared out evenly in file order)
	 * and last of its day by name: the last of the dumps charted, though
	 * not the last by name, which is the first day's renamed file.
	 */
	std::smatch caption;
	ASSERT_TRUE(std::regex_search(figure, caption,
				      std::regex("<small>\\((\\d+) dumps in build order")));
	const double charted = std::stod(caption[1]);
	EXPECT_NEAR(x, (charted - 0.5) / charted * 640, 0.006);
}

TEST_F(ReleasePage, BaselineIsOverlaidOnlyWhenGiven)
{
	for (const json &test : planted_->golden_summary["tests"]) {
		const std::string name = test["name"];
		SCOPED_TRACE(name);
		const std::string histogram =
			between(planted_->dom,
				"<figure class=\"histogram\" id=\"hist-" + id_of(name) + "\">",
				"</figure>");
		EXPECT_EQ(titles_of(histogram, "path", "baseline"),
			  std::vector<std::string>{ "baseline " + std::string(kGoldenShown) + ": " +
						    std::to_string(kGoldenDumps) +
						    " dumps, scaled to the lot's count" });
		/*
		 * Scaled to the lot, the outline holds as many dumps as its bars:
		 * each step's height over the count axis's scale (a count of c
		 * stands 116 * c / top above the foot at 120, from the last tick).
		 */
		std::smatch tick, caption;
		const std::string axis = between(histogram, "<g class=\"count-axis\">", "</g>");
		const std::vector<std::smatch> ticks = matches(
			axis,
			std::regex(
				"<line x1=\"-3\" y1=\"([0-9.]+)\"[^>]*></line><text [^>]*>(\\d+)</text>"));
		ASSERT_GE(ticks.size(), 2u);
		const double top =
			116 * std::stod(ticks.back()[2]) / (120 - std::stod(ticks.back()[1]));
		ASSERT_TRUE(std::regex_search(histogram, caption,
					      std::regex("<small>\\((\\d+) dumps;")));
		const std::string outline =
			between(histogram, "<path class=\"baseline\" d=\"", "\"");
		double held = 0;
		for (const std::smatch &m : matches(outline, std::regex(" V([0-9.]+) H")))
			held += (120 - std::stod(m[1])) / 116 * top;
		EXPECT_NEAR(held, std::stod(caption[1]), 0.5) << outline;
		/* On the run chart: the baseline's median and its p5 to p95, as the golden lot's own release gives them. */
		const std::string chart = between(
			planted_->dom,
			"<figure class=\"run-chart\" id=\"run-" + id_of(name) + "\">", "</figure>");
		const std::vector<std::string> band = titles_of(chart, "rect", "baseline-band");
		const std::vector<std::string> median = titles_of(chart, "line", "baseline-median");
		ASSERT_EQ(band.size(), 1u);
		ASSERT_EQ(median.size(), 1u);
		std::smatch m;
		ASSERT_TRUE(std::regex_match(band[0], m,
					     std::regex("baseline " + std::string(kGoldenShown) +
							": p5 ([-0-9.e+]+) to p95 ([-0-9.e+]+)")))
			<< band[0];
		/* Shown to six significant digits. */
		for (const auto &[text, key] :
		     { std::pair{ m[1].str(), "p5" }, std::pair{ m[2].str(), "p95" } })
			EXPECT_NEAR(std::stod(text), test[key].get<double>(),
				    std::fabs(test[key].get<double>()) * 1e-5)
				<< key;
		EXPECT_NEAR(std::stod(median[0].substr(16)), test["median"].get<double>(),
			    std::fabs(test["median"].get<double>()) * 1e-5)
			<< median[0];
	}
	for (const char *cls :
	     { "class=\"baseline\"", "class=\"baseline-band\"", "class=\"baseline-median\"" })
		EXPECT_EQ(planted_->plain_dom.find(cls), std::string::npos) << cls;
}

} // namespace
} // namespace camtest
