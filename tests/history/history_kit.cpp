// SPDX-License-Identifier: Apache-2.0
#include "tests/history/history_kit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "tests/bench/module_facts.h"

namespace camtest {

using nlohmann::json;

// Works out from raw dump bytes what camhost should report, and runs camhost as a child process to
// produce and query that report. The byte checks build on one another: block validity feeds dump
// validity, which feeds the expected bin of a file within its lot. The fixture takes a history URL
// and scratch folder per test, generates lots there, may add files to them, then screens them into
// the history and queries it. A lot's file list has to stay in path order, because copies are
// judged by position in it.
bool block_valid(const std::vector<uint8_t> &image, size_t flag, size_t first, size_t last,
		 size_t checksum)
{
	unsigned sum = 0;
	for (size_t i = first; i <= last; i++)
		sum += image[i];
	// The remainder plus one lies in 1 to 255, so a stored checksum of 0 never matches: a sum of
	// 510 needs 1, a sum of 509 needs 255.
	return image[flag] == 1 && image[checksum] == sum % 255 + 1;
}

bool dump_valid(const std::vector<uint8_t> &image)
{
	for (const Block &b : facts_for(kModule).blocks)
		if (!block_valid(image, b.flag, b.first, b.last, b.checksum))
			return false;
	return true;
}

// The order of the tests decides the bin. Size comes first because dump_valid indexes without
// checking bounds, and an invalid file gets 3 even if it also repeats an earlier one. Of several
// equal valid files the first gets 1 and the later ones 4.
int expected_bin(const LotInfo &lot, size_t index)
{
	const std::vector<uint8_t> &bytes = lot.files[index].bytes;
	if (bytes.size() < kRearImageBytes)
		return 2;
	if (!dump_valid(bytes))
		return 3;
	for (size_t i = 0; i < index; i++)
		if (lot.files[i].bytes == bytes)
			return 4;
	return 1;
}

std::optional<double> r_over_gr(const std::vector<uint8_t> &image)
{
	if (image.size() < kRearImageBytes ||
	    !block_valid(image, kAwbFlag, kAwbFirst, kAwbLast, kAwbChecksum))
		return std::nullopt;
	// High byte first: bytes 2 and 128 give 640, and 640 / 1024 is 0.625.
	return (image[kAwbRGr] << 8 | image[kAwbRGr + 1]) / 1024.0;
}

// Interpolates linearly between the two nearest sorted values. Needs at least one value and p from
// 0 to 1. For 10, 20, 30, 40 and p 0.25 the rank is 0.75, giving 10 * 0.25 + 20 * 0.75 = 17.5.
double closest_ranks(std::vector<double> values, double p)
{
	std::sort(values.begin(), values.end());
	const double rank = p * double(values.size() - 1);
	const size_t lo = size_t(rank);
	// At p = 1 lo is already the last index, so hi must not step past it.
	const size_t hi = std::min(lo + 1, values.size() - 1);
	return values[lo] * (1 - (rank - double(lo))) + values[hi] * (rank - double(lo));
}

// 64-bit FNV-1a: xor before multiply, wrapping modulo 2^64. Zero padding keeps the text at 16
// digits.
std::string fnv_hex(const std::vector<uint8_t> &bytes)
{
	uint64_t h = 0xcbf29ce484222325ull;
	for (uint8_t b : bytes)
		h = (h ^ b) * 0x100000001b3ull;
	char text[17];
	snprintf(text, sizeof(text), "%016llx", (unsigned long long)h);
	return text;
}

void set_r_over_gr(std::vector<uint8_t> &image, uint16_t raw)
{
	image[kAwbRGr] = uint8_t(raw >> 8);
	image[kAwbRGr + 1] = uint8_t(raw);
	// The two bytes just written lie inside the summed range, so the sum has to come after them.
	unsigned sum = 0;
	for (size_t i = kAwbFirst; i <= kAwbLast; i++)
		sum += image[i];
	image[kAwbChecksum] = uint8_t(sum % 255 + 1);
}

std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	std::stringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

std::vector<std::string> orphan_counts()
{
	return {
		"SELECT COUNT(*) FROM dump d WHERE NOT EXISTS (SELECT 1 FROM lot l WHERE l.id = d.lot_id)",
		"SELECT COUNT(*) FROM dump_value v WHERE NOT EXISTS (SELECT 1 FROM dump d WHERE "
		"d.lot_id = v.lot_id AND d.seq = v.seq)",
		"SELECT COUNT(*) FROM dump_block b WHERE NOT EXISTS (SELECT 1 FROM dump d WHERE "
		"d.lot_id = b.lot_id AND d.seq = b.seq)",
		"SELECT COUNT(*) FROM lot l WHERE files <> (SELECT COUNT(*) FROM dump d WHERE d.lot_id = l.id)",
		"SELECT COUNT(*) FROM lot l WHERE files <> (SELECT COUNT(*) FROM dump_value v WHERE v.lot_id = l.id)",
	};
}

pid_t spawn_camhost(const std::vector<std::string> &args, const std::vector<std::string> &env,
		    const std::string &cwd)
{
	std::vector<std::string> words = { CAMHOST_PATH };
	words.insert(words.end(), args.begin(), args.end());
	// putenv keeps the pointer it is given, so these strings must stay alive until execv.
	std::vector<std::string> entries = env;
	const pid_t pid = fork();
	// The parent returns without waiting, with -1 if fork failed; only the child goes on.
	if (pid != 0)
		return pid;
	const int null = open("/dev/null", O_WRONLY);
	// _exit skips the exit handlers and stdio buffers the child inherited from the test process.
	if (null < 0 || chdir(cwd.c_str()) != 0)
		_exit(127);
	dup2(null, STDOUT_FILENO);
	dup2(null, STDERR_FILENO);
	for (std::string &e : entries)
		putenv(e.data());
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);
	execv(argv[0], argv.data());
	_exit(127);
}

std::string text_of(const std::string &path)
{
	const std::vector<uint8_t> bytes = read_file(path);
	return std::string(bytes.begin(), bytes.end());
}

void HistoryTest::SetUp()
{
	url_ = fresh_history(::testing::UnitTest::GetInstance()->current_test_info()->name(),
			     scratch_);
}

LotInfo HistoryTest::make_lot(const std::string &name, uint64_t seed, unsigned count, double faults,
			      const std::string &station)
{
	const CamhostResult made = run_camhost({ "image", kModule, "--lot", std::to_string(count),
						 "--seed", std::to_string(seed), "--faults",
						 std::to_string(faults), "-o", name },
					       scratch_.path());
	EXPECT_EQ(made.status, 0) << made.err;
	LotInfo lot{ name, station, {}, json::parse(made.out) };
	for (const std::string &file : files_in(scratch_.file(name)))
		lot.files.push_back(
			{ name + "/" + file, read_file(scratch_.file(name + "/" + file)) });
	return lot;
}

void HistoryTest::add_file(LotInfo &lot, const std::string &name, const std::vector<uint8_t> &bytes)
{
	write_file(scratch_.file(lot.name + "/" + name), bytes);
	lot.files.push_back({ lot.name + "/" + name, bytes });
	// expected_bin looks only at earlier entries, so an added file must take its sorted place.
	std::sort(lot.files.begin(), lot.files.end(),
		  [](const LotFile &a, const LotFile &b) { return a.path < b.path; });
}

CamhostResult HistoryTest::screen(const LotInfo &lot, const std::vector<std::string> &extra)
{
	std::vector<std::string> args = { "lot",       kModule,	    lot.name, "--history", url_,
					  "--station", lot.station, "--jobs", "2" };
	args.insert(args.end(), extra.begin(), extra.end());
	return run_camhost(args, scratch_.path());
}

CamhostResult HistoryTest::query(const std::vector<std::string> &args)
{
	std::vector<std::string> all = { "history", url_ };
	all.insert(all.end(), args.begin(), args.end());
	return run_camhost(all, scratch_.path());
}

json HistoryTest::query_json(const std::vector<std::string> &args)
{
	std::vector<std::string> all = args;
	all.push_back("--json");
	const CamhostResult r = query(all);
	EXPECT_EQ(r.status, 0) << r.err;
	// A failed run yields a null value, as its output need not be JSON.
	return r.status == 0 ? json::parse(r.out) : json();
}

void HistoryTest::make_three_lots()
{
	LotInfo a = make_lot("A", 1, 40, 0.25, "s1");
	LotInfo b = make_lot("B", 2, 30, 0.25, "s2");
	LotInfo c = make_lot("C", 3, 20, 0.0, "s1");
	/* The first A dump that carries no planted fault and is valid. */
	std::vector<uint8_t> clean;
	for (size_t i = 0; i < a.files.size() && clean.empty(); i++)
		if (expected_bin(a, i) == 1)
			clean = a.files[i].bytes;
	ASSERT_FALSE(clean.empty());
	// expected_bin compares within one lot only, so a copy from A does not count as a repeat in B.
	// The text file's 5 bytes fall short of the image size and give bin 2.
	add_file(b, "copy_of_a.bin", clean);
	add_file(b, "notes.txt", { 'n', 'o', 't', 'e', 's' });
	/* The same calibration under another identity: module 200, built 2019-12-30 (bytes 1-4). */
	std::vector<uint8_t> other = clean;
	other[1] = 200;
	other[2] = 19;
	other[3] = 12;
	other[4] = 30;
	add_file(c, "reidentified.bin", other);
	lots_ = { a, b, c };
	for (const LotInfo &lot : lots_) {
		const CamhostResult r = screen(lot);
		// Either status is accepted; the line in the output is what proves the lot was recorded.
		ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err;
		ASSERT_NE(r.out.find("history: lot " + lot.name + " recorded in "),
			  std::string::npos)
			<< r.out;
	}
}

} // namespace camtest
