// SPDX-License-Identifier: Apache-2.0
/*
 * camhost lot keeps every input and output whole: outputs that would
 * overwrite a dump are refused, an interrupted or failed run leaves
 * earlier outputs as they were and nothing temporary behind, odd file
 * names cannot forge a line or break a writer, every unreadable path is a
 * row, and only copied contents or calibration data count as copies.
 */
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/bench/camhost_runner.h"
#include "tests/bench/module_facts.h"

namespace camtest {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr char kRearMain[] = "quarv_imx486_ofilm_ii";

std::string text_of(const std::vector<uint8_t> &bytes)
{
	return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	std::stringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

/* Every record of a CSV text, RFC 4180: quoted fields may hold line breaks. */
std::vector<std::vector<std::string>> csv_records(const std::string &text)
{
	std::vector<std::vector<std::string>> records;
	std::vector<std::string> fields(1);
	bool quoted = false;
	for (size_t i = 0; i < text.size(); i++) {
		const char c = text[i];
		if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"')
			fields.back() += text[++i];
		else if (c == '"')
			quoted = !quoted;
		else if (c == ',' && !quoted)
			fields.emplace_back();
		else if (c == '\n' && !quoted) {
			records.push_back(fields);
			fields.assign(1, "");
		} else
			fields.back() += c;
	}
	return records;
}

/* Every name in a folder, dot files too, but for the runner's own output files. */
std::vector<std::string> all_names_in(const std::string &dir)
{
	std::vector<std::string> names;
	for (const auto &e : fs::directory_iterator(dir)) {
		const std::string name = e.path().filename().string();
		if (name != ".camhost-stdout" && name != ".camhost-stderr")
			names.push_back(name);
	}
	std::sort(names.begin(), names.end());
	return names;
}

void make_lot(const std::string &module, unsigned count, const std::string &dir,
	      const ScratchFolder &scratch)
{
	const CamhostResult r = run_camhost({ "image", module, "--lot", std::to_string(count),
					      "--faults", "0", "-o", dir },
					    scratch.path());
	ASSERT_EQ(r.status, 0) << r.err;
}

/* 64-bit FNV-1a, as docs/camhost.md defines the content hash. */
uint64_t fnv1a(const std::vector<uint8_t> &bytes)
{
	uint64_t h = 0xcbf29ce484222325ull;
	for (uint8_t b : bytes)
		h = (h ^ b) * 0x100000001b3ull;
	return h;
}

std::string hex16(uint64_t v)
{
	char t[17];
	snprintf(t, sizeof(t), "%016llx", static_cast<unsigned long long>(v));
	return t;
}

/*
 * Root whom file modes stop: without the capabilities that override them,
 * dropped from the bounding set so that they do not come back at exec.
 * Root stays root, so the build folder (which may be private to root)
 * remains reachable.
 */
bool drop_file_permission_override()
{
	return prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
	       prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
}

/* A camhost process of the test's own, to be signalled, or run as root whom file modes stop. */
class camhost_process
{
public:
	/* unprivileged: when the test runs as root, without the overrides of file modes. */
	camhost_process(const std::vector<std::string> &args, const std::string &cwd,
			bool unprivileged = false)
		: out_(cwd + "/.camhost-stdout"), err_(cwd + "/.camhost-stderr")
	{
		std::vector<std::string> words;
		std::stringstream emulator(CAMHOST_EMULATOR);
		for (std::string w; std::getline(emulator, w, '|');)
			if (!w.empty())
				words.push_back(w);
		words.push_back(CAMHOST_PATH);
		words.insert(words.end(), args.begin(), args.end());
		std::vector<char *> argv;
		for (std::string &w : words)
			argv.push_back(w.data());
		argv.push_back(nullptr);
		pid_ = fork();
		if (pid_ == 0) {
			const int in = open("/dev/null", O_RDONLY);
			const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0)
				_exit(127);
			dup2(in, STDIN_FILENO);
			dup2(out, STDOUT_FILENO);
			dup2(err, STDERR_FILENO);
			if (unprivileged && geteuid() == 0 && !drop_file_permission_override())
				_exit(126);
			execvp(argv[0], argv.data());
			_exit(127);
		}
	}

	pid_t pid() const { return pid_; }
	/* The raw wait status. */
	int wait()
	{
		int status = 0;
		while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
		}
		return status;
	}
	bool exited() const
	{
		int status = 0;
		return waitpid(pid_, &status, WNOHANG | WNOWAIT) == pid_;
	}
	std::string out() const { return text_of(read_file(out_)); }
	std::string err() const { return text_of(read_file(err_)); }

private:
	std::string out_, err_;
	pid_t pid_;
};

TEST(LotSafety, FileNamesCannotForgeLinesOrBreakTheWriters)
{
	ScratchFolder scratch;
	fs::create_directory(scratch.file("w"));
	/* Ten bytes each: rows that are not dumps, so that every output names them. */
	const std::vector<std::string> odd = { "w/bad\xff.bin", "w/zz\nverdict: clean\nx.bin",
					       "w/tab\there.bin", "w/back\\slash.bin",
					       "w/say \"hi\", twice.bin" };
	for (const std::string &name : odd)
		write_file(scratch.file(name), std::string("0123456789"));
	/* Names a spreadsheet would take for formulas, given on standard input. */
	const std::vector<std::string> formulas = { "=HYPERLINK(1).bin", "+1.bin", "-1.bin",
						    "@a.bin", "\tt.bin" };
	std::string list;
	for (const std::string &name : formulas) {
		write_file(scratch.file(name), std::string("0123456789"));
		list += name + "\n";
	}
	write_file(scratch.file("good.bin"), read_file(sample_image_path(kRearMain)));
	list += "good.bin\n";
	write_file(scratch.file("list.txt"), list);
	/* Standard input from the list, through the shell: the runner gives camhost none. */
	const std::string redirect = std::string(CAMHOST_EMULATOR);
	std::vector<std::string> words;
	std::stringstream emulator(redirect);
	for (std::string w; std::getline(emulator, w, '|');)
		if (!w.empty())
			words.push_back(w);
	std::string command = "exec";
	for (const std::string &w : words)
		command += " '" + w + "'";
	command += std::string(" '") + CAMHOST_PATH + "' lot " + kRearMain +
		   " w - --jsonl a.jsonl --csv a.csv --html a.html < list.txt";
	const CamhostResult lot = run_program({ "sh", "-c", command }, scratch.path());
	ASSERT_EQ(lot.status, 1) << lot.err;
	EXPECT_EQ(lot.err, "");

	/* Text: every byte that could forge a line or a terminal escape is written as an escape. */
	const std::vector<std::string> lines = lines_of(lot.out);
	for (const std::string &line : lines)
		EXPECT_NE(line, "verdict: clean");
	const std::string tail = ": 10 bytes; a rear main image has 7158";
	for (const std::string &shown :
	     { std::string("w/bad\\xff.bin"), std::string("w/zz\\nverdict: clean\\nx.bin"),
	       std::string("w/tab\\there.bin"), std::string("w/back\\\\slash.bin"),
	       std::string("\\tt.bin"), std::string("=HYPERLINK(1).bin") })
		EXPECT_NE(std::find(lines.begin(), lines.end(),
				    "  not a dump       " + shown + tail),
			  lines.end())
			<< shown << "\n"
			<< lot.out;
	EXPECT_EQ(lines.back(), "verdict: 10 findings");

	/* JSON: one object a line, bytes that are not UTF-8 as U+FFFD, the rest as they are. */
	std::vector<std::string> paths;
	for (const std::string &line : lines_of(text_of(read_file(scratch.file("a.jsonl")))))
		paths.push_back(json::parse(line)["path"]);
	std::vector<std::string> expected = { "+1.bin",
					      "-1.bin",
					      "=HYPERLINK(1).bin",
					      "@a.bin",
					      "\tt.bin",
					      "good.bin",
					      "w/back\\slash.bin",
					      "w/bad\xef\xbf\xbd.bin",
					      "w/say \"hi\", twice.bin",
					      "w/tab\there.bin",
					      "w/zz\nverdict: clean\nx.bin" };
	std::sort(expected.begin(), expected.end());
	std::sort(paths.begin(), paths.end());
	EXPECT_EQ(paths, expected);

	/* CSV: the raw bytes, quoted where needed, formulas defused with a leading quote. */
	std::map<std::string, bool> cells;
	for (const std::vector<std::string> &row :
	     csv_records(text_of(read_file(scratch.file("a.csv")))))
		cells[row[0]] = true;
	for (const char *cell : { "'+1.bin", "'-1.bin", "'=HYPERLINK(1).bin", "'@a.bin", "'\tt.bin",
				  "good.bin", "w/bad\xff.bin", "w/zz\nverdict: clean\nx.bin",
				  "w/tab\there.bin", "w/say \"hi\", twice.bin", "path" })
		EXPECT_TRUE(cells.count(cell)) << cell;
	EXPECT_EQ(cells.size(), 12u);
	/* The quotes doubled inside a quoted cell, as written. */
	EXPECT_NE(
		text_of(read_file(scratch.file("a.csv"))).find("\"w/say \"\"hi\"\", twice.bin\","),
		std::string::npos);

	/* HTML: the same escapes as the text, and no raw control or non-UTF-8 byte. */
	const std::string page = text_of(read_file(scratch.file("a.html")));
	EXPECT_NE(page.find("<td>w/zz\\nverdict: clean\\nx.bin</td>"), std::string::npos);
	EXPECT_NE(page.find("<td>w/bad\\xff.bin</td>"), std::string::npos);
	EXPECT_EQ(page.find('\xff'), std::string::npos);
	EXPECT_EQ(page.find("zz\nverdict"), std::string::npos);
}

TEST(LotSafety, OutputsThatWouldDestroyAnInputAreRefusedBeforeAnythingIsWritten)
{
	ScratchFolder scratch;
	make_lot(kRearMain, 3, "lot", scratch);
	const std::string a = "lot/quarv_imx486_ofilm_ii_00001.bin",
			  b = "lot/quarv_imx486_ofilm_ii_00002.bin";
	ASSERT_EQ(link(scratch.file(a).c_str(), scratch.file("link.bin").c_str()), 0);
	write_file(scratch.file("old.txt"), std::string("an earlier report"));
	/* An erased EEPROM's dump holds no NUL byte: its size gives it away. */
	write_file(scratch.file("blank.bin"), std::vector<uint8_t>(7158, 0xff));
	const std::string kBinary =
		": holds binary data, as a dump does, and camhost writes reports only "
		"over reports; remove it or name another file\n";
	const std::vector<uint8_t> before_a = read_file(scratch.file(a)),
				   before_b = read_file(scratch.file(b));
	const std::vector<std::string> names = all_names_in(scratch.path());
	struct Case {
		std::vector<std::string> args;
		std::string err;
	};
	const Case cases[] = {
		/* The CSV's name forgotten: the shell's first dump became it. */
		{ { "--csv", a, b }, "camhost: --csv " + a + kBinary },
		{ { "lot", "--html", a },
		  "camhost: --html " + a + ": is the input " + a +
			  "; writing it would destroy the dump\n" },
		{ { "lot", "--jsonl", "blank.bin" }, "camhost: --jsonl blank.bin" + kBinary },
		/* Another name of the same file. */
		{ { "lot", "--jsonl", "link.bin" },
		  "camhost: --jsonl link.bin: is the input " + a +
			  "; writing it would destroy the dump\n" },
		{ { "lot", "--csv", "x.out", "--html", "x.out" },
		  "camhost: --csv x.out and --html x.out name the same file; give each output its own\n" },
		{ { "lot", "--csv", "old.txt", "--jsonl", "./old.txt" },
		  "camhost: --jsonl ./old.txt and --csv old.txt name the same file; give each output its own\n" },
		{ { "lot", "--jsonl", "lot" },
		  "camhost: --jsonl lot: a folder; name a file to write\n" },
	};
	for (const Case &c : cases) {
		std::vector<std::string> args = { "lot", kRearMain };
		args.insert(args.end(), c.args.begin(), c.args.end());
		const CamhostResult r = run_camhost(args, scratch.path());
		EXPECT_EQ(r.status, 2) << c.err;
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(read_file(scratch.file(a)), before_a);
		EXPECT_EQ(read_file(scratch.file(b)), before_b);
		EXPECT_EQ(text_of(read_file(scratch.file("old.txt"))), "an earlier report");
		EXPECT_EQ(all_names_in(scratch.path()), names) << c.err;
	}
}

TEST(LotSafety, AFailingOutputLeavesTheOthersAsTheyWere)
{
	ScratchFolder scratch;
	make_lot(kRearMain, 3, "lot", scratch);
	write_file(scratch.file("a.csv"), std::string("earlier csv"));
	write_file(scratch.file("a.html"), std::string("earlier page"));
	const std::vector<std::string> names = all_names_in(scratch.path());
	const CamhostResult r = run_camhost({ "lot", kRearMain, "lot", "--jsonl", "/dev/full",
					      "--csv", "a.csv", "--html", "a.html" },
					    scratch.path());
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, "camhost: --jsonl: cannot write /dev/full: No space left on device\n");
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(text_of(read_file(scratch.file("a.csv"))), "earlier csv");
	EXPECT_EQ(text_of(read_file(scratch.file("a.html"))), "earlier page");
	EXPECT_EQ(all_names_in(scratch.path()), names);

	/* A full standard output: status 3 with the reason, the files written before it. */
	const CamhostResult full = run_camhost_to({ "lot", kRearMain, "lot", "--csv", "a.csv" },
						  scratch.path(), "/dev/full");
	EXPECT_EQ(full.status, 3);
	EXPECT_EQ(full.err, "camhost: cannot write to standard output: No space left on device\n");
	EXPECT_EQ(text_of(read_file(scratch.file("a.csv"))).rfind("path,valid,", 0), 0u);
	struct stat st {
	};
	ASSERT_EQ(stat(scratch.file("a.csv").c_str(), &st), 0);
	const mode_t mask = umask(0);
	umask(mask);
	EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

class LotInterrupt : public ::testing::TestWithParam<int>
{
};

TEST_P(LotInterrupt, LeavesEarlierOutputsExactlyAsTheyWereAndNoTemporaryFile)
{
	ScratchFolder scratch;
	make_lot(kRearMain, 400, "lot", scratch);
	for (const char *f : { "a.jsonl", "a.csv", "a.html" })
		write_file(scratch.file(f), std::string("earlier ") + f);
	const std::vector<std::string> names = all_names_in(scratch.path());
	camhost_process p({ "lot", kRearMain, "lot", "--jobs", "1", "--jsonl", "a.jsonl", "--csv",
			    "a.csv", "--html", "a.html" },
			  scratch.path());
	/* Signalled once it is writing: its temporary JSONL file is there. */
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	bool writing = false;
	while (!writing && !p.exited() && std::chrono::steady_clock::now() < deadline) {
		for (const std::string &name : all_names_in(scratch.path()))
			writing = writing || name.rfind(".a.jsonl.camhost-", 0) == 0;
		if (!writing)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	ASSERT_TRUE(writing) << "the lot ended before it wrote anything: " << p.err();
	kill(p.pid(), GetParam());
	const int status = p.wait();
	ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status) << "\n"
					 << p.err();
	EXPECT_EQ(WTERMSIG(status), GetParam());
	for (const char *f : { "a.jsonl", "a.csv", "a.html" })
		EXPECT_EQ(text_of(read_file(scratch.file(f))), std::string("earlier ") + f);
	EXPECT_EQ(all_names_in(scratch.path()), names);
}

INSTANTIATE_TEST_SUITE_P(Signals, LotInterrupt, ::testing::Values(SIGINT, SIGTERM));

TEST(LotSafety, EveryPathThatCannotBeReadIsARowWithItsReason)
{
	ScratchFolder scratch;
	make_lot(kRearMain, 2, "lot", scratch);
	make_lot(kRearMain, 2, "lot/locked", scratch);
	ASSERT_EQ(chmod(scratch.file("lot/locked").c_str(), 0), 0);
	ASSERT_EQ(symlink("loop.bin", scratch.file("lot/loop.bin").c_str()), 0);
	const std::string long_name = "lot/" + std::string(300, 'n') + ".bin";
	camhost_process p({ "lot", kRearMain, "lot", long_name }, scratch.path(), true);
	const int status = p.wait();
	chmod(scratch.file("lot/locked").c_str(), 0755);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 1) << p.out() << p.err();
	EXPECT_EQ(p.err(), "");
	const std::vector<std::string> lines = lines_of(p.out());
	ASSERT_GE(lines.size(), 5u) << p.out();
	EXPECT_EQ(lines[0],
		  "camhost lot quarv_imx486_ofilm_ii (rear main): 5 files, 2 dumps, 2 valid, "
		  "0 invalid, 3 not dumps");
	EXPECT_EQ(lines[1], "findings: 3, worst first");
	EXPECT_EQ(lines[2], "  not a dump       lot/locked: cannot read folder: Permission denied");
	EXPECT_EQ(
		lines[3],
		"  not a dump       lot/loop.bin: cannot read: Too many levels of symbolic links");
	EXPECT_EQ(lines[4],
		  "  not a dump       " + long_name + ": cannot read: File name too long");
	EXPECT_EQ(lines.back(), "verdict: 3 findings");
}

/*
 * A folder's files at every depth, hidden ones too, each once however
 * often the folder is named, in path order: a link to a file is a file, a
 * link to a folder (here one back up to the lot) is never walked, and a
 * dangling link is a row with its reason.
 */
TEST(LotSafety, FoldersAreWalkedWithoutFollowingFolderLinks)
{
	ScratchFolder scratch;
	make_lot(kRearMain, 2, "lot", scratch);
	make_lot(kRearMain, 1, "lot/sub/deeper", scratch);
	const std::string first = "quarv_imx486_ofilm_ii_00001.bin";
	fs::copy_file(scratch.file("lot/" + first), scratch.file("lot/.hidden.bin"));
	fs::create_directory_symlink("..", scratch.file("lot/sub/up"));
	fs::create_directory_symlink("deeper", scratch.file("lot/sub/across"));
	fs::create_symlink("../" + first, scratch.file("lot/sub/file-link.bin"));
	fs::create_symlink("nowhere", scratch.file("lot/dangling.bin"));
	const CamhostResult r = run_camhost({ "lot", kRearMain, "lot", "lot/", "--csv", "lot.csv" },
					    scratch.path());
	EXPECT_EQ(r.status, 1) << r.err;
	const auto rows = csv_records(text_of(read_file(scratch.file("lot.csv"))));
	std::vector<std::string> paths, reasons;
	for (size_t i = 1; i < rows.size(); i++) {
		paths.push_back(rows[i].at(0));
		reasons.push_back(rows[i].at(2));
	}
	const std::vector<std::string> expected = {
		"lot/.hidden.bin",
		"lot/dangling.bin",
		"lot/" + first,
		"lot/quarv_imx486_ofilm_ii_00002.bin",
		"lot/sub/deeper/" + first,
		"lot/sub/file-link.bin",
	};
	EXPECT_EQ(paths, expected);
	EXPECT_EQ(reasons, std::vector<std::string>({ "", "cannot read: No such file or directory",
						      "", "", "", "" }));
}

/* The module id and date, bytes 1 to 4, resealing the block they lie in if they lie in one. */
void set_identity(std::vector<uint8_t> &image, const FamilyFacts &f, uint8_t id, uint8_t day)
{
	image.at(1) = id;
	image.at(2) = 19;
	image.at(3) = 6;
	image.at(4) = day;
	if (f.identity_block) {
		const Block &b = block_named(f, f.identity_block);
		image.at(b.checksum) = checksum_of(image, b.first, b.last);
	}
}

class LotCopies : public ::testing::TestWithParam<std::string>
{
};

TEST_P(LotCopies, AreTheSameContentsOrCalibrationDataNeverJustTheSameIdentity)
{
	const ModuleFacts &facts = facts_for(GetParam());
	ScratchFolder scratch;
	make_lot(GetParam(), 25, "lot", scratch);
	/* A real day's lot: the maker's id and one date throughout. */
	const std::vector<std::string> files = files_in(scratch.file("lot"));
	ASSERT_EQ(files.size(), 25u);
	for (const std::string &f : files) {
		std::vector<uint8_t> image = read_file(scratch.file("lot/" + f));
		set_identity(image, facts, 7, 15);
		write_file(scratch.file("lot/" + f), image);
	}
	const CamhostResult clean = run_camhost({ "lot", GetParam(), "lot" }, scratch.path());
	/* Outliers may come and go with the scatter; copies must not. */
	std::vector<std::string> copies;
	for (const std::string &line : lines_of(clean.out))
		if (line.find("same c") != std::string::npos)
			copies.push_back(line);
	EXPECT_EQ(copies,
		  std::vector<std::string>{ "duplicates: 0 same content, 0 same calibration" })
		<< clean.out;

	/* One module's calibration written to another module (another day) and read back. */
	std::vector<uint8_t> copy = read_file(scratch.file("lot/" + files[0]));
	set_identity(copy, facts, 7, 16);
	write_file(scratch.file("lot/zz_copy.bin"), copy);
	/* And a plain copy of another dump. */
	write_file(scratch.file("lot/zz_same.bin"), read_file(scratch.file("lot/" + files[1])));
	const CamhostResult r = run_camhost({ "lot", GetParam(), "lot" }, scratch.path());
	EXPECT_EQ(r.status, 1);
	const std::string content = hex16(fnv1a(read_file(scratch.file("lot/zz_same.bin"))));
	std::vector<std::string> found;
	for (const std::string &line : lines_of(r.out))
		if (line.find("same c") != std::string::npos)
			found.push_back(line);
	ASSERT_EQ(found.size(), 3u) << r.out;
	EXPECT_EQ(found[0], "  duplicate        lot/zz_same.bin: same content as lot/" + files[1] +
				    " (" + content + ")");
	EXPECT_EQ(
		found[1].rfind("  same calibration lot/zz_copy.bin: same calibration data as lot/" +
				       files[0] + " (",
			       0),
		0u)
		<< found[1];
	EXPECT_EQ(found[2], "duplicates: 1 same content, 1 same calibration");
}

INSTANTIATE_TEST_SUITE_P(Families, LotCopies,
			 ::testing::Values("quarv_imx486_ofilm_ii", "quarv_imx376_sunny_back_iii",
					   "quarv_imx376_ofilm_front_ii"));

TEST(LotSafety, AHugeFileIsReadOnlyAsFarAsTheHostReads)
{
	ScratchFolder scratch;
	const std::string big = scratch.file("big.bin");
	{
		const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(ftruncate(fd, 1ll << 30), 0); /* 1 GiB, sparse */
		close(fd);
	}
	const CamhostResult r =
		run_camhost({ "lot", kRearMain, "big.bin", "--jsonl", "a.jsonl" }, scratch.path());
	EXPECT_EQ(r.status, 1) << r.err;
	const json record = json::parse(text_of(read_file(scratch.file("a.jsonl"))));
	EXPECT_EQ(record["bytes"], 1ll << 30);
	/* The hash of the 7158 bytes the host reads, all zero. */
	EXPECT_EQ(record["hash"], hex16(fnv1a(std::vector<uint8_t>(7158, 0))));
}

} // namespace
} // namespace camtest
