// SPDX-License-Identifier: Apache-2.0
/*
 * What only the SQLite history shows: a full disk in the middle of a lot,
 * files that are not histories, and the report page in a real browser.
 */
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include "tests/history/history_kit.h"

namespace camtest {

// Runs camhost as a separate process on SQLite histories and checks its exit status, its messages
// and what is left on disk. One test caps the file size to break a write midway, another hands
// camhost files it must refuse. The HistoryPage tests first have camhost write a report on three
// lots, then load it in a headless browser and examine the resulting DOM and a screenshot.
// sqlite_rows and sqlite3_tweak look into or alter the history without going through camhost.
std::vector<std::string> sqlite_rows(const std::string &path, const std::string &sql);
void sqlite3_tweak(const std::string &path, const std::string &sql);

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

/* camhost with files beyond limit bytes refused (EFBIG, as on a full disk); its status and stderr. */
CamhostResult camhost_with_file_limit(const std::vector<std::string> &args, const std::string &cwd,
				      rlim_t limit)
{
	std::vector<std::string> words = { CAMHOST_PATH };
	words.insert(words.end(), args.begin(), args.end());
	const std::string err = cwd + "/.limited-stderr";
	const pid_t pid = fork();
	if (pid == 0) {
		const int null = open("/dev/null", O_WRONLY);
		const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		// Both files are opened before the chdir, so a relative cwd still leads to the right
		// stderr file.
		if (null < 0 || e < 0 || chdir(cwd.c_str()) != 0)
			_exit(127);
		dup2(null, STDOUT_FILENO);
		dup2(e, STDERR_FILENO);
		// By default this signal kills the process at the limit; ignored, the write fails with
		// EFBIG instead, and an ignored signal stays ignored across execv.
		signal(SIGXFSZ, SIG_IGN);
		// Caps the size each file may reach, not the bytes written in total. It is set in the
		// child alone and survives execv, so the test process itself stays unlimited.
		const rlimit l = { limit, limit };
		setrlimit(RLIMIT_FSIZE, &l);
		std::vector<char *> argv;
		for (std::string &w : words)
			argv.push_back(w.data());
		argv.push_back(nullptr);
		execv(argv[0], argv.data());
		_exit(127);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	// -1 stands for death by a signal; the output is empty because stdout went to /dev/null.
	return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", text_of(err) };
}

TEST_F(HistoryTest, ADiskThatFillsMidLotLeavesTheLotWhollyOut)
{
	const LotInfo a = make_lot("A", 1, 5, 0.0, "s1");
	const LotInfo b = make_lot("B", 2, 400, 0.0, "s1");
	ASSERT_EQ(screen(a).status, 0);
	const std::string path = scratch_.file("history.db");
	/* Room for a little more than the history holds: B's 400 files need some 250 KiB. */
	const rlim_t room = rlim_t(fs::file_size(path)); /* the last writer folded the WAL in */
	// The limit lies 32 KiB above the present size, far below the 250 KiB that B needs, so B's
	// write can begin but not finish.
	const CamhostResult full =
		camhost_with_file_limit({ "lot", kModule, "B", "--history", url_, "--jobs", "2" },
					scratch_.path(), room + 32 * 1024);
	EXPECT_EQ(full.status, 2);
	// SQLite keeps its "disk is full" message for ENOSPC; EFBIG comes out as an I/O error.
	EXPECT_EQ(full.err, "camhost: history " + url_ + ": disk I/O error\n");
	expect_intact(url_);
	const json lots = query_json({ "lots" });
	// Fatal on a mismatch, because the next line indexes the first lot.
	ASSERT_EQ(lots.size(), 1u);
	EXPECT_EQ(lots[0]["lot"], "A");
	// Exactly A's five files: rows of B left without their lot would raise the count.
	EXPECT_EQ(sqlite_rows(path, "SELECT COUNT(*) FROM dump"), std::vector<std::string>{ "5" });
}

TEST_F(HistoryTest, QueriesRefuseWhatIsNotAHistoryAndCreateNothing)
{
	struct refusal {
		const char *file;
		const char *content; /* nullptr: no file */
		const char *message;
	};
	// The empty file gets further than the text file: SQLite takes zero bytes for a valid empty
	// database, so the refusal has to come from the missing table.
	const refusal cases[] = {
		{ "missing.db", nullptr, "unable to open database file" },
		{ "notes.txt", "these are not the tables you are looking for\n",
		  "file is not a database" },
		{ "empty.db", "", "not a camhost history (it has no schema_version table)" },
	};
	for (const refusal &c : cases) {
		if (c.content)
			write_file(scratch_.file(c.file), std::string(c.content));
		// Run inside the scratch folder with a bare file name, which the message must repeat as
		// given.
		const CamhostResult r = run_camhost({ "history", c.file, "lots" }, scratch_.path());
		EXPECT_EQ(r.status, 2) << c.file;
		EXPECT_EQ(r.err,
			  "camhost: history " + std::string(c.file) + ": " + c.message + "\n");
		// Holds both ways: a file that was there stays, and the missing one must not be created by
		// the attempt to read it.
		EXPECT_EQ(fs::exists(scratch_.file(c.file)), c.content != nullptr) << c.file;
		if (c.content)
			EXPECT_EQ(text_of(scratch_.file(c.file)), c.content) << c.file;
	}
	/* A history that a newer camhost made. */
	const LotInfo a = make_lot("A", 1, 2, 0.0, "s1");
	ASSERT_EQ(screen(a).status, 0);
	// Only the version number changes; the tables stay as this camhost made them, so the refusals
	// below rest on the number alone.
	sqlite3_tweak(scratch_.file("history.db"), "UPDATE schema_version SET version = 7");
	const CamhostResult newer = query({ "lots" });
	EXPECT_EQ(newer.status, 2);
	EXPECT_EQ(newer.err,
		  "camhost: history " + url_ +
			  ": the history has schema version 7; this camhost reads version 2\n");
	// Writing has its own check and wording, so the same file is tried again with a lot to store.
	const CamhostResult write = screen(a);
	EXPECT_EQ(write.status, 2);
	EXPECT_EQ(write.err,
		  "camhost: history " + url_ +
			  ": the history has schema version 7, newer than this camhost's 2\n");
}

/* The report page, loaded from disk by chromium-headless-shell with networking off. */
class HistoryPage : public HistoryTest
{
protected:
	void SetUp() override
	{
		HistoryTest::SetUp();
		for (const char *path : { "/usr/bin/chromium-headless-shell",
					  "/usr/lib/chromium/chromium-headless-shell" })
			if (access(path, X_OK) == 0)
				chromium_ = path;
		// A fatal failure in SetUp keeps the test body from running without a browser.
		ASSERT_FALSE(chromium_.empty())
			<< "chromium-headless-shell is not installed (scripts/setup)";
		// A fatal failure inside the helper only returns from the helper; this wrapper makes SetUp
		// stop too.
		ASSERT_NO_FATAL_FAILURE(make_three_lots());
		fs::create_directories(scratch_.file("out"));
		const CamhostResult r = query({ "report", "--html", "out/page.html" });
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.out, "");
	}

	/* The browser on the page, offline, with a fresh profile; its exit status. */
	int load(const std::vector<std::string> &what, const std::string &out,
		 const std::string &log)
	{
		// timeout ends a hung browser after 120 seconds with a nonzero status. The profile folder
		// is named after the output file, so loads with different outputs share no state.
		std::vector<std::string> argv = { "/usr/bin/timeout",
						  "120",
						  chromium_,
						  "--headless",
						  "--disable-gpu",
						  "--no-first-run",
						  "--disable-background-networking",
						  "--disable-component-update",
						  "--disable-sync",
						  "--user-data-dir=" +
							  scratch_.file("profile-" + out),
						  "--enable-logging=stderr",
						  "--v=0" };
		// Chromium will not start as root with its sandbox on.
		if (geteuid() == 0)
			argv.push_back("--no-sandbox");
		argv.insert(argv.end(), what.begin(), what.end());
		argv.push_back("file://" + scratch_.file("out/page.html"));
		std::string command;
		// Each word is single-quoted for the shell, so no word may contain a single quote itself.
		for (const std::string &w : argv)
			command += "'" + w + "' ";
		// system() returns a wait status, not a plain exit code: an exit with 1 reads as 256 on
		// Linux, so callers compare with 0 only.
		return system(
			(command + ">" + scratch_.file(out) + " 2>" + scratch_.file(log)).c_str());
	}

	std::string chromium_;
};

void expect_quiet_console(const std::string &log)
{
	// The browser logs to stderr, and a message from the page appears there as a line marked
	// CONSOLE.
	std::stringstream in(log);
	for (std::string line; std::getline(in, line);) {
		EXPECT_EQ(line.find("CONSOLE"), std::string::npos) << line;
		EXPECT_EQ(line.find("Uncaught"), std::string::npos) << line;
	}
}

TEST_F(HistoryPage, HoldsYieldTrendsAndTheDuplicatesAcrossLots)
{
	/* Written whole beside its name: nothing else is left in the folder. */
	EXPECT_EQ(files_in(scratch_.file("out")), std::vector<std::string>{ "page.html" });
	const std::string page = text_of(scratch_.file("out/page.html"));
	// These would run code or fetch something; without them the page shows the same with no
	// network.
	for (const char *outside : { "<script", "src=", "href=", "url(" })
		EXPECT_EQ(page.find(outside), std::string::npos) << outside;

	// The dump is the tree the browser built, so the checks below see what it made of the markup,
	// not the source text.
	ASSERT_EQ(load({ "--dump-dom" }, "dom.html", "dom.log"), 0)
		<< text_of(scratch_.file("dom.log"));
	const std::string dom = text_of(scratch_.file("dom.html"));
	expect_quiet_console(text_of(scratch_.file("dom.log")));
	for (const char *id : { "lots", "weeks", "trends", "duplicates" })
		EXPECT_NE(dom.find(std::string("id=\"") + id + "\""), std::string::npos) << id;
	for (const LotInfo &lot : lots_)
		EXPECT_NE(dom.find("<tr><td>" + lot.name + "</td><td>" + kModule + "</td><td>" +
				   lot.station + "</td>"),
			  std::string::npos)
			<< lot.name;
	/* A chart per quantity, each with its band, its median line and a point per lot. */
	size_t charts = 0;
	for (size_t p = 0; (p = dom.find("<figure class=\"trend\"", p)) != std::string::npos; p++) {
		// Cut at this figure's own end tag, so that points of the next chart are not counted here.
		const std::string figure = dom.substr(p, dom.find("</figure>", p) - p);
		EXPECT_NE(figure.find("class=\"band\""), std::string::npos);
		EXPECT_NE(figure.find("class=\"median\""), std::string::npos);
		size_t points = 0;
		// The class name is left open at its end, so points that carry a further class count as
		// well.
		for (size_t q = 0;
		     (q = figure.find("<circle class=\"point", q)) != std::string::npos; q++)
			points++;
		EXPECT_EQ(points, 3u);
		charts++;
	}
	EXPECT_EQ(charts, kQuantities);
	EXPECT_NE(dom.find("id=\"trend-awb-r_over_gr\""), std::string::npos);

	/* Only the sets that span lots: A's dump copied into B, and its calibration in C. */
	const std::string table = dom.substr(dom.find("id=\"duplicates\""));
	std::set<std::string> files;
	for (size_t p = 0; (p = table.find("<td>", p)) != std::string::npos; p++) {
		// Four is the length of "<td>": with the tag at 10 and "</td>" at 19, the cell is the 5
		// characters from 14.
		const std::string cell = table.substr(p + 4, table.find("</td>", p) - p - 4);
		if (cell.find(".bin") != std::string::npos)
			files.insert(cell);
	}
	EXPECT_TRUE(files.count("B/copy_of_a.bin"));
	EXPECT_TRUE(files.count("C/reidentified.bin"));
	// Any other file from B or C would mean that a set within one lot had slipped into the table.
	for (const std::string &f : files)
		EXPECT_TRUE(f == "B/copy_of_a.bin" || f == "C/reidentified.bin" ||
			    f.starts_with("A/"))
			<< f;
}

TEST_F(HistoryPage, ScreenshotShowsTheCharts)
{
	const std::string shot = scratch_.file("shot.png");
	ASSERT_EQ(load({ "--screenshot=" + shot, "--window-size=1400,2000", "--hide-scrollbars" },
		       "shot.out", "shot.log"),
		  0)
		<< text_of(scratch_.file("shot.log"));
	// libpng's simplified reader needs the version set before the first call. The format must be
	// chosen before the buffer is sized, because PNG_IMAGE_SIZE depends on it.
	png_image image{};
	image.version = PNG_IMAGE_VERSION;
	ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str())) << image.message;
	image.format = PNG_FORMAT_RGB;
	std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
	ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
	std::set<uint32_t> colours;
	// Three bytes make one number, red highest: 08, 51, 9c become 0x08519c, the form looked up
	// below.
	for (size_t i = 0; i + 2 < pixels.size(); i += 3)
		colours.insert(uint32_t(pixels[i]) << 16 | uint32_t(pixels[i + 1]) << 8 |
			       pixels[i + 2]);
	/* The median lines' blue (#08519c) is on screen: the charts were drawn. */
	EXPECT_GT(colours.size(), 16u);
	// Smoothed edges blend into other shades, so this needs at least one pixel of the pure colour.
	EXPECT_TRUE(colours.count(0x08519c)) << "no median line in the screenshot";
}

} // namespace
} // namespace camtest
