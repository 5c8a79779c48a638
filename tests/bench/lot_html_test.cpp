// SPDX-License-Identifier: Apache-2.0
/*
 * The lot's HTML page in a real browser: chromium-headless-shell loads it
 * from disk with networking off; the rendered DOM must hold every table
 * and a histogram per quantity, the screenshot must not be blank, and the
 * console must stay quiet. Skipped when the browser is not installed.
 */
#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifdef CAMHOST_WITH_PNG
#include <png.h>
#endif

#include "tests/bench/camhost_runner.h"
#include "tests/bench/headless_browser.h"

namespace camtest {
namespace {

using nlohmann::json;

class LotPage : public ::testing::Test
{
protected:
	void SetUp() override
	{
		chromium_ = headless_browser();
		if (chromium_.empty())
			GTEST_SKIP() << "chromium-headless-shell is not installed";
		const CamhostResult made =
			run_camhost({ "image", "quarv_imx486_ofilm_ii", "--lot", "120", "--seed",
				      "11", "--faults", "0.12", "-o", "lot" },
				    scratch_.path());
		ASSERT_EQ(made.status, 0) << made.err;
		manifest_ = json::parse(made.out);
		summary_ = run_camhost({ "lot", "quarv_imx486_ofilm_ii", "lot", "--html",
					 "page.html" },
				       scratch_.path());
		ASSERT_EQ(summary_.status, 1) << summary_.err;
	}

	/* The browser on the page, offline, with a fresh profile; what it printed and logged. */
	int load(const std::vector<std::string> &what, const std::string &out,
		 const std::string &err)
	{
		return load_page(chromium_, scratch_.file("page.html"), what,
				 scratch_.file("profile-" + out), scratch_.file(out),
				 scratch_.file(err));
	}

	std::string chromium_;
	json manifest_;
	CamhostResult summary_;
	ScratchFolder scratch_;
};

TEST_F(LotPage, RenderedPageHoldsEveryTableAndHistogram)
{
	const std::string page = text_of(scratch_.file("page.html"));
	/* Self-contained: nothing to fetch, no script. */
	EXPECT_EQ(page.find("<script"), std::string::npos);
	EXPECT_EQ(page.find("src="), std::string::npos);
	EXPECT_EQ(page.find("href="), std::string::npos);
	EXPECT_EQ(page.find("url("), std::string::npos);

	ASSERT_EQ(load({ "--dump-dom" }, "dom.html", "dom.log"), 0)
		<< text_of(scratch_.file("dom.log"));
	const std::string dom = text_of(scratch_.file("dom.html"));
	expect_quiet_console(text_of(scratch_.file("dom.log")));
	for (const char *id : { "counts", "findings", "blocks", "quantities", "histograms",
				"outliers", "duplicates", "falloff-heatmap" })
		EXPECT_NE(dom.find(std::string("id=\"") + id + "\""), std::string::npos) << id;

	/* A histogram for every quantity of the summary, each with both thresholds marked. */
	std::set<std::string> quantities;
	std::stringstream in(summary_.out);
	bool inside = false;
	for (std::string line; std::getline(in, line);) {
		if (line.rfind("quantities", 0) == 0) {
			inside = true;
			continue;
		}
		if (inside && line.rfind("  ", 0) != 0)
			break;
		if (inside && line.rfind("  name ", 0) != 0)
			quantities.insert(line.substr(2, line.find(' ', 2) - 2));
	}
	EXPECT_EQ(quantities.size(), 3u + 3 + 24 + 6 + 5);
	for (std::string name : quantities) {
		std::string id = name;
		std::replace(id.begin(), id.end(), '.', '-');
		const size_t at = dom.find("<figure class=\"histogram\" id=\"hist-" + id + "\"");
		ASSERT_NE(at, std::string::npos) << name;
		const std::string figure = dom.substr(at, dom.find("</figure>", at) - at);
		EXPECT_NE(figure.find("<svg"), std::string::npos) << name;
		size_t thresholds = 0;
		for (size_t p = 0; (p = figure.find("class=\"threshold\"", p)) != std::string::npos;
		     p++)
			thresholds++;
		EXPECT_EQ(thresholds, 2u) << name;
	}

	/*
	 * A planted out-of-range value lies far beyond its thresholds: its
	 * histogram gathers it in a red edge bar instead of squeezing the lot
	 * into one bin; quantities with nothing beyond have no such bar.
	 */
	std::set<std::string> far;
	for (const json &p : manifest_["planted"]) {
		if (p["fault"] == "out of range")
			far.insert(p["field"].get<std::string>());
	}
	ASSERT_FALSE(far.empty());
	for (const std::string &name : far)
		EXPECT_TRUE(quantities.count(name)) << name << " has no histogram";
	for (std::string name : quantities) {
		std::string id = name;
		std::replace(id.begin(), id.end(), '.', '-');
		const size_t at = dom.find("id=\"hist-" + id + "\"");
		const std::string figure = dom.substr(at, dom.find("</figure>", at) - at);
		const size_t edge = figure.find("class=\"bar beyond\"");
		if (!far.count(name)) {
			EXPECT_EQ(edge, std::string::npos) << name;
			continue;
		}
		ASSERT_NE(edge, std::string::npos) << name;
		/* The rest of the lot is spread over many bars, not one. */
		size_t bars = 0;
		for (size_t p = 0; (p = figure.find("class=\"bar\"", p)) != std::string::npos; p++)
			bars++;
		EXPECT_GE(bars, 8u) << name;
	}

	/* The planted faults are in the tables: out-of-range values among the outliers, copies among the duplicates. */
	const std::string outliers =
		dom.substr(dom.find("id=\"outliers\""),
			   dom.find("id=\"duplicates\"") - dom.find("id=\"outliers\""));
	const std::string duplicates = dom.substr(dom.find("id=\"duplicates\""));
	for (const json &p : manifest_["planted"]) {
		const std::string file = "lot/" + p["file"].get<std::string>();
		if (p["fault"] == "out of range") {
			EXPECT_NE(outliers.find(file), std::string::npos) << file;
		}
		if (p["fault"] == "duplicate") {
			EXPECT_NE(duplicates.find(file), std::string::npos) << file;
		}
	}
	/* Four channels of 13 x 17 squares. */
	const std::string heatmap = dom.substr(dom.find("id=\"falloff-heatmap\""));
	size_t squares = 0;
	for (size_t p = 0; (p = heatmap.find("<rect ", p)) != std::string::npos; p++)
		squares++;
	EXPECT_EQ(squares, 4u * 221);
}

TEST_F(LotPage, ScreenshotIsNotBlank)
{
#ifndef CAMHOST_WITH_PNG
	GTEST_SKIP() << "built without libpng";
#else
	const std::string shot = scratch_.file("shot.png");
	/* Tall enough to reach the histograms below the findings of a lot built over a few days. */
	ASSERT_EQ(load({ "--screenshot=" + shot, "--window-size=1200,4800", "--hide-scrollbars" },
		       "shot.out", "shot.log"),
		  0)
		<< text_of(scratch_.file("shot.log"));
	expect_quiet_console(text_of(scratch_.file("shot.log")));
	png_image image{};
	image.version = PNG_IMAGE_VERSION;
	ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str())) << image.message;
	EXPECT_EQ(image.width, 1200u);
	EXPECT_EQ(image.height, 4800u);
	image.format = PNG_FORMAT_RGB;
	std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
	ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
	size_t inked = 0;
	std::set<uint32_t> colours;
	for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
		colours.insert(uint32_t(pixels[i]) << 16 | uint32_t(pixels[i + 1]) << 8 |
			       pixels[i + 2]);
		inked += (pixels[i] < 200 || pixels[i + 1] < 200 || pixels[i + 2] < 200) ? 1 : 0;
	}
	/* Text, table rules and blue bars: a blank page would be one colour. */
	EXPECT_GT(colours.size(), 16u);
	EXPECT_GT(inked, pixels.size() / 3 / 50);
	/* The histogram bars' blue (#3a6fb0) is on screen. */
	EXPECT_TRUE(colours.count(0x3a6fb0)) << "no histogram bar in the screenshot";
#endif
}

/*
 * The falloff heatmap of the page has the PNG heatmaps' colour scale: in
 * each channel the lowest squares blue and the highest red, and every
 * square on the scale, which has one channel full and one empty everywhere
 * (a straight blend from blue to red would have #008080 half way). No
 * browser needed.
 */
TEST(LotPageColours, HeatmapSquaresAreOnTheHeatmapScale)
{
	ScratchFolder scratch;
	ASSERT_EQ(run_camhost({ "image", "quarv_imx486_ofilm_ii", "--lot", "12", "--faults", "0",
				"-o", "lot" },
			      scratch.path())
			  .status,
		  0);
	const CamhostResult r = run_camhost(
		{ "lot", "quarv_imx486_ofilm_ii", "lot", "--html", "page.html" }, scratch.path());
	ASSERT_EQ(r.status, 0) << r.err;
	const std::string page = text_of(scratch.file("page.html"));
	const size_t section = page.find("<section id=\"falloff-heatmap\">");
	ASSERT_NE(section, std::string::npos);
	const std::string heatmap =
		page.substr(section, page.find("</section>", section) - section);
	/* A square: its colour's three channels and its value, the gain over the centre's. */
	const std::regex square("<rect [^>]* fill=\"#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})\">"
				"<title>([^<]*)</title>");
	size_t figures = 0;
	for (size_t at = 0;
	     (at = heatmap.find("<figure class=\"heatmap\">", at)) != std::string::npos;
	     at++, figures++) {
		const std::string figure = heatmap.substr(at, heatmap.find("</figure>", at) - at);
		std::vector<std::pair<std::string, double>> squares;
		for (auto it = std::sregex_iterator(figure.begin(), figure.end(), square);
		     it != std::sregex_iterator(); ++it) {
			const std::smatch &m = *it;
			const std::set<std::string> channels = { m[1], m[2], m[3] };
			EXPECT_TRUE(channels.count("00") && channels.count("ff"))
				<< "#" << m[1] << m[2] << m[3] << " is not on the scale";
			squares.emplace_back("#" + m[1].str() + m[2].str() + m[3].str(),
					     std::stod(m[4]));
		}
		ASSERT_EQ(squares.size(), 221u) << figure;
		/* The values are shown rounded, so several squares may share the lowest. */
		const auto [low, high] = std::minmax_element(squares.begin(), squares.end(),
							     [](const auto &a, const auto &b) {
								     return a.second < b.second;
							     });
		size_t blue = 0, red = 0;
		for (const auto &[colour, value] : squares) {
			if (colour == "#0000ff") {
				blue++;
				EXPECT_EQ(value, low->second) << "a blue square is not the lowest";
			}
			if (colour == "#ff0000") {
				red++;
				EXPECT_EQ(value, high->second) << "a red square is not the highest";
			}
		}
		EXPECT_GE(blue, 1u);
		EXPECT_GE(red, 1u);
	}
	EXPECT_EQ(figures, 4u);
}

} // namespace
} // namespace camtest
