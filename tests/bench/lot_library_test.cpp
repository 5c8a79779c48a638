// SPDX-License-Identifier: Apache-2.0
/*
 * camhost lot --with-library's checking processes: a plug-in that cannot
 * be loaded, a dump that loops or crashes, stop() while runs are in
 * flight, and what SIGKILL or SIGTERM of camhost leaves behind (no
 * process, no scratch folder). The misbehaving front library is built
 * from misbehaving_front.cpp in its family's tests: byte 6000 of a dump set to 'L'
 * makes its format entry loop, 'S' makes it crash, 'C' makes it behave
 * differently from its second call on. A worker runs many dumps: each
 * must find the library as it was loaded.
 */
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "camhost/lot/lot.h"
#include "tests/bench/camhost_runner.h"
#include "tests/bench/module_facts.h"

namespace camtest {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string kFront = "quarv_imx376_ofilm_front_ii";
constexpr size_t kFrontImageBytes = 6390;
/* The misbehaving library's command byte and commands (misbehaving_front.cpp). */
constexpr size_t kCommandByte = 6000;
constexpr uint8_t kLoop = 'L';
constexpr uint8_t kCrash = 'S';
constexpr uint8_t kCount = 'C';

std::string misbehaving_library()
{
	return std::string(MISBEHAVING_LIB_DIR) + "/libmmcamera_" + kFront + "_eeprom.so";
}

std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	std::stringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

std::string text_of(const std::string &path)
{
	const std::vector<uint8_t> bytes = read_file(path);
	return std::string(bytes.begin(), bytes.end());
}

/* Everything inside a folder, as paths relative to it, sorted. */
std::vector<std::string> entries_of(const std::string &folder)
{
	std::vector<std::string> names;
	std::error_code ec;
	for (const auto &e : fs::recursive_directory_iterator(folder, ec))
		names.push_back(fs::relative(e.path(), folder).string());
	std::sort(names.begin(), names.end());
	return names;
}

bool eventually(const std::function<bool()> &condition, std::chrono::seconds limit)
{
	const auto end = std::chrono::steady_clock::now() + limit;
	while (!condition()) {
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	return true;
}

/* A process found in /proc: its id, its parent's, and its command line. */
struct process {
	pid_t pid, parent;
	std::string command;
};

/* A file of /proc/PID; empty when the process ended meanwhile (a stream would throw). */
std::string proc_file(const fs::path &path)
{
	std::string text;
	const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return text;
	char chunk[4096];
	ssize_t n;
	while ((n = read(fd, chunk, sizeof(chunk))) > 0)
		text.append(chunk, size_t(n));
	close(fd);
	return text;
}

/*
 * The processes whose command line holds marker (a path unique to the
 * test): camhost and every process forked from it, under qemu-arm too.
 * Zombies have an empty command line and do not count.
 */
std::vector<process> processes_with(const std::string &marker)
{
	std::vector<process> found;
	std::error_code ec;
	for (const auto &e : fs::directory_iterator("/proc", ec)) {
		const std::string name = e.path().filename().string();
		if (name.find_first_not_of("0123456789") != std::string::npos)
			continue;
		std::string command = proc_file(e.path() / "cmdline");
		if (command.find(marker) == std::string::npos)
			continue;
		const std::string line = proc_file(e.path() / "stat");
		const size_t after_name = line.rfind(')');
		if (after_name == std::string::npos)
			continue;
		std::istringstream fields(line.substr(after_name + 1));
		std::string state;
		pid_t parent = 0;
		fields >> state >> parent;
		std::replace(command.begin(), command.end(), '\0', ' ');
		found.push_back({ static_cast<pid_t>(std::stol(name)), parent, command });
	}
	return found;
}

std::string listing(const std::vector<process> &processes)
{
	std::string text;
	for (const process &p : processes)
		text += std::to_string(p.pid) + " (parent " + std::to_string(p.parent) +
			"): " + p.command + "\n";
	return text;
}

/* Kills what is left of a run when it goes, so that a failing test leaves nothing spinning. */
class leftovers_killed
{
public:
	explicit leftovers_killed(const std::string &marker) : marker_(marker) {}
	~leftovers_killed()
	{
		for (const process &p : processes_with(marker_))
			kill(p.pid, SIGKILL);
	}
	leftovers_killed(const leftovers_killed &) = delete;
	leftovers_killed &operator=(const leftovers_killed &) = delete;

private:
	std::string marker_;
};

/* camhost ARGS... started in cwd and left running, its output in cwd/.out and cwd/.err. */
pid_t start_camhost(const std::vector<std::string> &args, const std::string &cwd)
{
#ifdef CAMHOST_LAUNCHER
	std::string program = CAMHOST_LAUNCHER;
#else
	std::string program = CAMHOST_PATH;
#endif
	std::vector<std::string> words = args;
	words.insert(words.begin(), program);
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);
	const std::string out = cwd + "/.out", err = cwd + "/.err";
	const pid_t pid = fork();
	if (pid == 0) {
		const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (o < 0 || e < 0 || chdir(cwd.c_str()) != 0)
			_exit(127);
		dup2(o, STDOUT_FILENO);
		dup2(e, STDERR_FILENO);
		execv(program.c_str(), argv.data());
		_exit(127);
	}
	return pid;
}

/*
 * A scratch folder with a lot of front dumps in it, and TMPDIR pointing
 * at a folder of its own, so that camhost's scratch folders can be seen.
 */
class LotLibrary : public ::testing::Test
{
protected:
	void SetUp() override
	{
		fs::create_directory(tmp_);
		const char *old = getenv("TMPDIR");
		if (old)
			old_tmpdir_ = old;
		setenv("TMPDIR", tmp_.c_str(), 1);
	}

	void TearDown() override
	{
		if (old_tmpdir_)
			setenv("TMPDIR", old_tmpdir_->c_str(), 1);
		else
			unsetenv("TMPDIR");
	}

	/* count distinct dumps lot/<module>_0000N.bin, with the commands given set at byte 6000. */
	std::vector<std::string> make_lot(unsigned count,
					  const std::map<unsigned, uint8_t> &commands)
	{
		const CamhostResult r =
			run_camhost({ "image", kFront, "--lot", std::to_string(count), "--faults",
				      "0", "-o", "lot" },
				    scratch_.path());
		EXPECT_EQ(r.status, 0) << r.err;
		const json manifest = json::parse(r.out);
		std::vector<std::string> files;
		for (const json &f : manifest["files"])
			files.push_back("lot/" + f.get<std::string>());
		for (const auto &[index, command] : commands) {
			std::vector<uint8_t> image = read_file(scratch_.file(files.at(index)));
			EXPECT_EQ(image.size(), kFrontImageBytes);
			image.at(kCommandByte) = command;
			write_file(scratch_.file(files.at(index)), image);
		}
		return files;
	}

	ScratchFolder scratch_;
	const std::string tmp_ = scratch_.file("tmp");
	std::optional<std::string> old_tmpdir_;
};

TEST_F(LotLibrary, ATruncatedPluginIsRefusedAsRunRefusesItAndNothingIsWritten)
{
	make_lot(2, {});
	/* The first 3000 bytes of the real library: its loadable segments reach past the end. */
	const std::vector<uint8_t> real =
		read_file(library_folder() + "/libmmcamera_" + kFront + "_eeprom.so");
	ASSERT_GT(real.size(), 3000u);
	fs::create_directory(scratch_.file("trunc"));
	write_file(scratch_.file("trunc/libmmcamera_" + kFront + "_eeprom.so"),
		   std::vector<uint8_t>(real.begin(), real.begin() + 3000));

	const CamhostResult run =
		run_camhost({ "run", kFront, "--lib-dir", "trunc" }, scratch_.path());
	const std::string refusal = "camhost: cannot load trunc/libmmcamera_" + kFront +
				    "_eeprom.so: loadable segment 0 (";
	ASSERT_EQ(run.err.rfind(refusal, 0), 0u) << run.err;
	ASSERT_NE(
		run.err.find(
			" reaches past the end of the file (3000 bytes): the file is truncated\n"),
		std::string::npos)
		<< run.err;

	const CamhostResult lot =
		run_camhost({ "lot", kFront, "lot", "--with-library", "--lib-dir", "trunc",
			      "--jsonl", "out.jsonl", "--csv", "out.csv", "--html", "out.html" },
			    scratch_.path());
	EXPECT_EQ(lot.status, 2);
	EXPECT_EQ(lot.err, run.err);
	EXPECT_EQ(lot.out, "");
	EXPECT_EQ(files_in(scratch_.path()), std::vector<std::string>{});
	EXPECT_EQ(entries_of(tmp_), std::vector<std::string>{});
}

/*
 * 32 dumps, so that one job takes them four at a time and hands each to
 * the worker before collecting the one before: the crashing dump was
 * already sent when the looping one was stopped, and the one after it when
 * it crashed. Each goes to the next worker and is checked there.
 */
TEST_F(LotLibrary, ALoopingAndACrashingDumpAreLibraryFaultsAndTheLotGoesOn)
{
	constexpr unsigned kCount = 32, kLooping = 9, kCrashing = 10;
	const std::vector<std::string> files =
		make_lot(kCount, { { kLooping, kLoop }, { kCrashing, kCrash } });
	/*
	 * One server, so that the dumps after the stopped one run on the
	 * server that stopped it; no outlier among the findings.
	 */
	const CamhostResult r =
		run_camhost({ "lot", kFront, "lot", "--with-library", "--lib-dir",
			      MISBEHAVING_LIB_DIR, "--dump-timeout", "1", "--jobs", "1",
			      "--outlier-mad", "1000", "--jsonl", "out.jsonl" },
			    scratch_.path());
	EXPECT_EQ(r.status, 1) << r.err;
	const std::string stopped = "the run took longer than 1 s and was stopped";
	const std::string crashed = "the run died of signal 11 (Segmentation fault)";
	const std::vector<std::string> out = lines_of(r.out);
	ASSERT_GE(out.size(), 5u) << r.out;
	EXPECT_EQ(out[1],
		  "cross-check: 32 dumps through " + misbehaving_library() + ", 2 differences");
	EXPECT_EQ(out[2], "findings: 2, worst first");
	const std::string kind = "  library differs  ";
	EXPECT_EQ(out[3], kind + files[kLooping] + ": library: library " + stopped + ", decoder -");
	EXPECT_EQ(out[4],
		  kind + files[kCrashing] + ": library: library " + crashed + ", decoder -");

	const std::vector<std::string> records = lines_of(text_of(scratch_.file("out.jsonl")));
	ASSERT_EQ(records.size(), kCount);
	const json none = json::array();
	for (size_t i = 0; i < records.size(); i++) {
		const json record = json::parse(records[i]);
		EXPECT_EQ(record["path"], files[i]);
		const json expected = i == kLooping    ? json::array({ { { "field", "library" },
									 { "library", stopped },
									 { "decoder", "-" } } })
				      : i == kCrashing ? json::array({ { { "field", "library" },
									 { "library", crashed },
									 { "decoder", "-" } } })
						       : none;
		EXPECT_EQ(record["cross_check"], expected) << files[i];
	}
	/* The stopped worker's folder went with it, and the scratch folder with the lot. */
	EXPECT_EQ(entries_of(tmp_), std::vector<std::string>{});
}

/*
 * Every dump of one worker counts its calls in the library's .bss and
 * .data from zero, the one after a crash (on a new worker) too: no
 * dump sees the second-call behaviour.
 */
TEST_F(LotLibrary, AStatefulLibraryBehavesTheSameOnEveryDump)
{
	const std::vector<std::string> files = make_lot(
		5, { { 0, kCount }, { 1, kCount }, { 2, kCrash }, { 3, kCount }, { 4, kCount } });
	const CamhostResult r =
		run_camhost({ "lot", kFront, "lot", "--with-library", "--lib-dir",
			      MISBEHAVING_LIB_DIR, "--jobs", "1", "--jsonl", "out.jsonl" },
			    scratch_.path());
	EXPECT_EQ(r.status, 1) << r.err;
	const std::vector<std::string> out = lines_of(r.out);
	ASSERT_GE(out.size(), 2u) << r.out;
	EXPECT_EQ(out[1],
		  "cross-check: 5 dumps through " + misbehaving_library() + ", 1 differences");
	const std::vector<std::string> records = lines_of(text_of(scratch_.file("out.jsonl")));
	ASSERT_EQ(records.size(), 5u);
	const json none = json::array();
	const json crashed =
		json::array({ { { "field", "library" },
				{ "library", "the run died of signal 11 (Segmentation fault)" },
				{ "decoder", "-" } } });
	for (size_t i = 0; i < records.size(); i++)
		EXPECT_EQ(json::parse(records[i])["cross_check"], i == 2 ? crashed : none)
			<< files[i];
}

TEST_F(LotLibrary, ABadDumpTimeoutIsStatusTwoWithTheValueFound)
{
	make_lot(1, {});
	for (const std::string value :
	     { "0", "-1", "-0", "abc", "5s", "", "nan", "inf", "1e999" }) {
		const CamhostResult r = run_camhost({ "lot", kFront, "lot", "--with-library",
						      "--dump-timeout", value },
						    scratch_.path());
		EXPECT_EQ(r.status, 2) << value;
		EXPECT_EQ(
			r.err,
			"camhost: --dump-timeout: expected a positive number of seconds, found \"" +
				value + "\"\n");
		EXPECT_EQ(r.out, "");
	}
	EXPECT_EQ(entries_of(tmp_), std::vector<std::string>{});
}

/*
 * camhost killed while a dump loops: its checking process stops the
 * worker, removes the folders and leaves, whatever the signal, SIGKILL too.
 */
TEST_F(LotLibrary, NothingRunsOnOrStaysBehindWhenCamhostIsKilled)
{
	make_lot(1, { { 0, kLoop } });
	const std::string lot = scratch_.file("lot"); /* in every command line of the run */
	const leftovers_killed guard(lot);
	for (const int sig : { SIGKILL, SIGTERM }) {
		SCOPED_TRACE(strsignal(sig));
		const pid_t camhost = start_camhost({ "lot", kFront, lot, "--with-library",
						      "--lib-dir", MISBEHAVING_LIB_DIR,
						      "--dump-timeout", "600", "--jobs", "1" },
						    scratch_.path());
		/* camhost, its checking process and the worker looping on the dump. */
		const bool running = eventually(
			[&] {
				return processes_with(lot).size() == 3 &&
				       entries_of(tmp_).size() == 2;
			},
			std::chrono::seconds(30));
		EXPECT_TRUE(running)
			<< listing(processes_with(lot)) << text_of(scratch_.file(".err"));
		kill(camhost, sig);
		int status = 0;
		ASSERT_EQ(waitpid(camhost, &status, 0), camhost);
		EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
		const bool ended = eventually([&] { return processes_with(lot).empty(); },
					      std::chrono::seconds(30));
		EXPECT_TRUE(ended) << listing(processes_with(lot));
		EXPECT_EQ(entries_of(tmp_), std::vector<std::string>{});
		/* Each signal on its own: nothing of the first run may be there for the second. */
		for (const process &p : processes_with(lot))
			kill(p.pid, SIGKILL);
		std::error_code ec;
		for (const std::string &e : entries_of(tmp_))
			fs::remove_all(tmp_ + "/" + e, ec);
	}
}

/* A checking process killed on its own takes its worker with it; the lot goes on to its end. */
TEST_F(LotLibrary, AKilledCheckingProcessTakesItsChildAlong)
{
	make_lot(2, { { 0, kLoop } });
	const std::string lot = scratch_.file("lot");
	const leftovers_killed guard(lot);
	const pid_t camhost = start_camhost({ "lot", kFront, lot, "--with-library", "--lib-dir",
					      MISBEHAVING_LIB_DIR, "--dump-timeout", "600",
					      "--jobs", "1", "--jsonl", "out.jsonl" },
					    scratch_.path());
	std::vector<process> running;
	eventually(
		[&] {
			running = processes_with(lot);
			return running.size() == 3;
		},
		std::chrono::seconds(30));
	pid_t server = 0, child = 0;
	for (const process &p : running)
		if (p.parent == camhost)
			server = p.pid;
	for (const process &p : running)
		if (server && p.parent == server)
			child = p.pid;
	ASSERT_TRUE(server && child) << listing(running);
	kill(server, SIGKILL);
	int status = 0;
	ASSERT_EQ(waitpid(camhost, &status, 0), camhost);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
	/* Gone, or a zombie that nobody has reaped yet: one with no command line. */
	const bool child_ended = eventually(
		[&] {
			const std::vector<process> left = processes_with(lot);
			return std::none_of(left.begin(), left.end(),
					    [&](const process &p) { return p.pid == child; });
		},
		std::chrono::seconds(30));
	EXPECT_TRUE(child_ended) << listing(processes_with(lot));
	const std::vector<std::string> records = lines_of(text_of(scratch_.file("out.jsonl")));
	ASSERT_EQ(records.size(), 2u);
	const json gone = json::array({ { { "field", "library" },
					  { "library", "the checking process is gone" },
					  { "decoder", "-" } } });
	for (const std::string &record : records)
		EXPECT_EQ(json::parse(record)["cross_check"], gone);
	EXPECT_EQ(entries_of(tmp_), std::vector<std::string>{});
}

/*
 * One worker, a thousand dumps of the module with empty and broken blocks
 * among them (so that the library's validity flags, module_info_t, the
 * actuator table and the export folder change from dump to dump): every
 * one agrees with the stateless decoder, and the last one's record is the
 * same as when it is checked alone, in a fresh process.
 */
class LotLibraryRestore : public ::testing::TestWithParam<std::string>
{
protected:
	ScratchFolder scratch_;
};

TEST_P(LotLibraryRestore, ADumpAfterAThousandOthersIsCheckedAsInAFreshProcess)
{
	constexpr unsigned kCount = 1001;
	const CamhostResult made =
		run_camhost({ "image", GetParam(), "--lot", std::to_string(kCount), "--seed", "7",
			      "--faults", "0.5", "-o", "lot" },
			    scratch_.path());
	ASSERT_EQ(made.status, 0) << made.err;
	const json manifest = json::parse(made.out);
	ASSERT_EQ(manifest["files"].size(), kCount);
	ASSERT_GE(manifest["planted"].size(), 400u);
	const std::string last = manifest["files"].back();
	fs::create_directory(scratch_.file("alone"));
	fs::copy_file(scratch_.file("lot/" + last), scratch_.file("alone/" + last));

	const std::string library = library_folder() + "/libmmcamera_" + GetParam() + "_eeprom.so";
	const CamhostResult many = run_camhost({ "lot", GetParam(), "lot", "--with-library",
						 "--jobs", "1", "--jsonl", "many.jsonl" },
					       scratch_.path());
	EXPECT_EQ(many.status, 1) << many.err;
	EXPECT_NE(
		many.out.find("\ncross-check: 1001 dumps through " + library + ", 0 differences\n"),
		std::string::npos)
		<< many.out;
	const std::vector<std::string> records = lines_of(text_of(scratch_.file("many.jsonl")));
	ASSERT_EQ(records.size(), kCount);
	for (const std::string &record : records)
		ASSERT_EQ(json::parse(record)["cross_check"], json::array()) << record;

	const CamhostResult one = run_camhost({ "lot", GetParam(), "alone", "--with-library",
						"--jsonl", "one.jsonl" },
					      scratch_.path());
	/* 1 when the last dump carries a planted fault. */
	ASSERT_TRUE(one.status == 0 || one.status == 1) << one.err;
	const std::vector<std::string> alone = lines_of(text_of(scratch_.file("one.jsonl")));
	ASSERT_EQ(alone.size(), 1u);
	json after_many = json::parse(records.back());
	json by_itself = json::parse(alone[0]);
	EXPECT_EQ(after_many["path"], "lot/" + last);
	EXPECT_EQ(by_itself["path"], "alone/" + last);
	after_many.erase("path");
	by_itself.erase("path");
	EXPECT_EQ(after_many, by_itself);
}

INSTANTIATE_TEST_SUITE_P(Modules, LotLibraryRestore, ::testing::ValuesIn(module_names()));

/* In process: the checker as the lot's signal thread uses it. */
camhost::lot_options front_options(const std::string &lib_dir)
{
	camhost::lot_options options;
	options.module = camhost::find_module(kFront);
	options.lib_dir = lib_dir;
	options.with_library = true;
	options.dump_timeout = "600";
	return options;
}

std::vector<uint8_t> front_sample()
{
	const std::vector<uint8_t> image = read_file(sample_image_path(kFront));
	EXPECT_EQ(image.size(), kFrontImageBytes);
	return image;
}

TEST_F(LotLibrary, StopEndsTheRunsInFlightFromAnotherThreadAndCanBeCalledAgain)
{
	std::vector<uint8_t> looping = front_sample();
	looping.at(kCommandByte) = kLoop;
	camhost::library_check checker(front_options(MISBEHAVING_LIB_DIR));
	checker.start_servers(2);
	std::vector<camhost::cross_finding> found[2];
	std::thread workers[2];
	for (unsigned w = 0; w < 2; w++)
		workers[w] = std::thread([&, w] { found[w] = checker.run(looping, w); });

	/* Both workers are looping once their folders are there: <scratch>/<pid>. */
	std::vector<std::string> folders;
	const bool looping_now = eventually(
		[&] {
			folders = entries_of(tmp_);
			return folders.size() == 3;
		},
		std::chrono::seconds(30));
	ASSERT_TRUE(looping_now) << folders.size();
	checker.stop();
	for (std::thread &t : workers)
		t.join();
	for (const auto &f : found) {
		ASSERT_EQ(f.size(), 1u);
		EXPECT_EQ(f[0].field, "library");
		EXPECT_EQ(f[0].library, "the checking process is gone");
		EXPECT_EQ(f[0].decoder, "-");
	}
	EXPECT_EQ(entries_of(tmp_), std::vector<std::string>{});
	/* The servers are reaped, and so are the workers they had. */
	EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
	for (const std::string &folder : folders) {
		const size_t slash = folder.find('/');
		if (slash != std::string::npos) {
			EXPECT_NE(kill(std::stoi(folder.substr(slash + 1)), 0), 0) << folder;
		}
	}

	checker.stop();
	const std::vector<camhost::cross_finding> after = checker.run(front_sample(), 0);
	ASSERT_EQ(after.size(), 1u);
	EXPECT_EQ(after[0].library, "the checking process is gone");
}

TEST_F(LotLibrary, AnImageLargerThanTheModulesIsRefusedAndOneOfItsSizeRuns)
{
	camhost::library_check checker(front_options(library_folder()));
	checker.start_servers(1);
	std::vector<uint8_t> image = front_sample();
	EXPECT_EQ(checker.run(image, 0).size(), 0u);
	image.push_back(0);
	const std::vector<camhost::cross_finding> found = checker.run(image, 0);
	ASSERT_EQ(found.size(), 1u);
	EXPECT_EQ(found[0].field, "library");
	EXPECT_EQ(found[0].library,
		  "not run: the image has 6391 bytes, more than the 6390 of a front image");
	EXPECT_EQ(found[0].decoder, "-");
	/* The server is still there for the next dump. */
	image.pop_back();
	EXPECT_EQ(checker.run(image, 0).size(), 0u);
}

} // namespace
} // namespace camtest
