// SPDX-License-Identifier: Apache-2.0
/*
 * camhost image as a separate process: what it writes replaces what was
 * there only when whole (a lot's folder, a single image, a description),
 * a lot's identities are a real lot's, and numbers and descriptions it
 * cannot take are refused with what was found.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/bench/camhost_runner.h"
#include "tests/bench/module_facts.h"

namespace camtest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The module most tests run with. Its name also begins the dump file names that lot_file builds,
// so changing it changes the expected names and the sample that SingleFile compares with.
constexpr char kModule[] = "quarv_imx486_ofilm_ii";
// Ends in the system's text for ENOSPC, the error Linux gives for each write to /dev/full.
constexpr char kFullDisk[] = "camhost: cannot write to standard output: No space left on device\n";
/* Below one dump (7158 bytes), so that the first write of one fails midway. */
constexpr uint64_t kSmallFileLimit = 4096;

/* Every name in a folder, hidden ones too: a temporary left behind shows. */
std::set<std::string> entries_in(const std::string &dir)
{
	// A set makes the result independent of the order in which the directory is read, so it
	// compares directly with a literal.
	std::set<std::string> names;
	for (const auto &entry : fs::directory_iterator(dir))
		names.insert(entry.path().filename().string());
	return names;
}

/* A folder's tree as text: each entry with its bytes, link target or "folder". */
std::map<std::string, std::string> snapshot(const std::string &dir)
{
	std::map<std::string, std::string> tree;
	// The iterator does not descend into linked folders by default, so a link to a folder yields
	// one entry and the tree behind it is not read.
	for (const auto &entry : fs::recursive_directory_iterator(dir)) {
		const std::string name = fs::relative(entry.path(), dir).string();
		// Links are tested first because is_directory() follows them: a link to a folder would
		// otherwise be recorded as "folder". A link whose target is missing can still be read
		// here.
		if (entry.is_symlink()) {
			tree[name] = "link to " + fs::read_symlink(entry.path()).string();
		} else if (entry.is_directory()) {
			tree[name] = "folder";
		} else {
			const std::vector<uint8_t> bytes = read_file(entry.path().string());
			// File contents are kept whole, so comparing two snapshots with == is a byte for byte
			// comparison. Modes and times are not part of it.
			tree[name] = std::string(bytes.begin(), bytes.end());
		}
	}
	return tree;
}

// The name the tests expect for a dump of kModule: number 1 gives
// "quarv_imx486_ofilm_ii_00001.bin". Other modules' dumps are not covered; LotIdentity takes its
// names from the manifest instead.
std::string lot_file(unsigned number)
{
	char name[64];
	snprintf(name, sizeof(name), "%s_%05u.bin", kModule, number);
	return name;
}

// Dumps are numbered from 1, so a count of 3 gives 00001 to 00003 with no 00000.
std::set<std::string> lot_files(unsigned count)
{
	std::set<std::string> names;
	for (unsigned i = 1; i <= count; i++)
		names.insert(lot_file(i));
	return names;
}

// Runs camhost inside the scratch folder, so dir is relative to it. No --force is passed, so dir
// must be missing or empty. ASSERT_EQ needs a function returning void, and a failure leaves only
// this helper, not the test that called it.
void make_lot(const ScratchFolder &scratch, const std::string &dir, unsigned count, unsigned seed)
{
	const CamhostResult r = run_camhost({ "image", kModule, "--lot", std::to_string(count),
					      "--seed", std::to_string(seed), "-o", dir },
					    scratch.path());
	ASSERT_EQ(r.status, 0) << r.err;
}

// The manifest goes to standard output, which is pointed at /dev/full here. This failure is status
// 3, while a dump that cannot be written to disk is status 2 (see
// FailedWriteLeavesTheOldLotAsItWas).
TEST(ImageOutput, ManifestThatCannotBeWrittenIsStatusThreeAndNoLot)
{
	ScratchFolder scratch;
	CamhostResult r = run_camhost_to({ "image", kModule, "--lot", "3", "-o", "d" },
					 scratch.path(), "/dev/full");
	EXPECT_EQ(r.status, 3);
	EXPECT_EQ(r.err, kFullDisk);
	// An empty set means that neither the folder d nor a temporary beside it was left.
	EXPECT_EQ(entries_in(scratch.path()), std::set<std::string>{});

	/* An older lot stays as it was, even with --force. */
	make_lot(scratch, "old", 4, 1);
	const auto before = snapshot(scratch.file("old"));
	// Count and seed both differ from the old lot's 4 and 1, so a lot replaced in whole or in part
	// would show in the snapshot.
	r = run_camhost_to({ "image", kModule, "--lot", "3", "--seed", "2", "--force", "-o",
			     "old" },
			   scratch.path(), "/dev/full");
	EXPECT_EQ(r.status, 3);
	EXPECT_EQ(r.err, kFullDisk);
	EXPECT_EQ(snapshot(scratch.file("old")), before);
	EXPECT_EQ(entries_in(scratch.path()), std::set<std::string>{ "old" });
}

// One case of a non-empty folder: what labels a failed check, fill builds the folder in a fresh
// scratch folder, and message is the exact text expected on standard error.
struct HeldFolder {
	const char *what;
	std::function<void(const ScratchFolder &)> fill; /* makes old/ */
	std::string message;
};

/* A folder that holds anything may be an older lot: refused, named with what it holds, and kept. */
TEST(LotFolder, NonEmptyFolderIsRefusedAndKept)
{
	// The messages pin the wording as well as the counts: one entry ends in "replaces it", several
	// in "replaces them", and only the kinds present are listed.
	const HeldFolder cases[] = {
		{ "one file",
		  [](const ScratchFolder &s) {
			  fs::create_directory(s.file("old"));
			  write_file(s.file("old/notes.txt"), std::string("line 4"));
		  },
		  "camhost: -o old: the folder holds 1 file; --force replaces it\n" },
		{ "an older lot", [](const ScratchFolder &s) { make_lot(s, "old", 8, 1); },
		  "camhost: -o old: the folder holds 8 files; --force replaces them\n" },
		{ "files, a folder and a link",
		  [](const ScratchFolder &s) {
			  make_lot(s, "old", 2, 1);
			  fs::create_directory(s.file("old/day2"));
			  // The target is a folder, yet the entry must be counted as a symbolic link and not
			  // as a second folder.
			  fs::create_symlink("/tmp", s.file("old/tmp"));
		  },
		  "camhost: -o old: the folder holds 2 files, 1 folder and 1 symbolic link; --force "
		  "replaces them\n" },
	};
	for (const HeldFolder &c : cases) {
		ScratchFolder scratch;
		c.fill(scratch);
		const auto before = snapshot(scratch.file("old"));
		// The trailing slash is deliberate: the argument is "old/" while the message must say
		// "old".
		const CamhostResult r = run_camhost(
			{ "image", kModule, "--lot", "5", "-o", "old/" }, scratch.path());
		EXPECT_EQ(r.status, 2) << c.what;
		EXPECT_EQ(r.err, c.message) << c.what;
		EXPECT_EQ(r.out, "") << c.what;
		EXPECT_EQ(snapshot(scratch.file("old")), before) << c.what;
		EXPECT_EQ(entries_in(scratch.path()), std::set<std::string>{ "old" }) << c.what;
	}
}

TEST(LotFolder, WhatIsNoFolderIsRefusedEvenWithForce)
{
	ScratchFolder scratch;
	write_file(scratch.file("afile"), std::string("keep"));
	make_lot(scratch, "real", 2, 1);
	// A link target is resolved from where the link lies, so "real" means the lot beside it.
	fs::create_directory_symlink("real", scratch.file("link"));
	const auto before = snapshot(scratch.path());
	// The last case fails one level higher: afile is a file, so nothing can be created below it,
	// and the message names that parent rather than the lot's folder.
	const struct {
		const char *dir;
		const char *message;
	} cases[] = {
		{ "afile", "camhost: -o afile: a file, not a folder\n" },
		{ "link", "camhost: -o link: a symbolic link, not a folder\n" },
		{ "afile/lot",
		  "camhost: -o afile/lot: cannot create its folder afile: Not a directory\n" },
	};
	for (const auto &c : cases) {
		// The same message is expected with and without --force, since the option replaces a
		// folder's contents and never turns a file or link into a folder.
		for (const bool force : { false, true }) {
			std::vector<std::string> args = { "image", kModule, "--lot",
							  "2",	   "-o",    c.dir };
			if (force)
				args.push_back("--force");
			const CamhostResult r = run_camhost(args, scratch.path());
			EXPECT_EQ(r.status, 2) << c.dir;
			EXPECT_EQ(r.err, c.message) << c.dir;
			// All six runs share one scratch folder and one snapshot, which works because each
			// refusal must leave everything as it was.
			EXPECT_EQ(snapshot(scratch.path()), before) << c.dir;
		}
	}
}

/* --force leaves exactly the new lot; links inside are removed, what they point at stays. */
TEST(LotFolder, ForceReplacesWhatTheFolderHoldsAndFollowsNoLink)
{
	ScratchFolder scratch;
	// Six dumps are replaced by three, so files 00004 to 00006 would remain if the new lot were
	// merely written over the old one.
	make_lot(scratch, "old", 6, 1);
	fs::create_directory(scratch.file("outside"));
	write_file(scratch.file("outside/keep.txt"), std::string("not part of any lot"));
	fs::create_directories(scratch.file("old/sub/deeper"));
	write_file(scratch.file("old/sub/deeper/notes.txt"), std::string("old notes"));
	// Relative to old/sub, this leads to the folder outside. A removal that followed it would
	// delete keep.txt, which the snapshot of outside below would reveal.
	fs::create_directory_symlink("../../outside", scratch.file("old/sub/out"));
	fs::create_symlink("../outside/keep.txt", scratch.file("old/keep-link"));
	// The target does not exist, so a removal that first looked at what the link points to would
	// fail here.
	fs::create_symlink("nowhere", scratch.file("old/dangling"));
	// The reference for the forced run: the same module, count and seed must give the same bytes,
	// so both folders have to match exactly.
	make_lot(scratch, "fresh", 3, 9);

	const CamhostResult r = run_camhost({ "image", kModule, "--lot", "3", "--seed", "9",
					      "--force", "-o", "old" },
					    scratch.path());
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(json::parse(r.out)["files"].size(), 3u);
	EXPECT_EQ(entries_in(scratch.file("old")), lot_files(3));
	EXPECT_EQ(snapshot(scratch.file("old")), snapshot(scratch.file("fresh")));
	EXPECT_EQ(snapshot(scratch.file("outside")),
		  (std::map<std::string, std::string>{ { "keep.txt", "not part of any lot" } }));
	EXPECT_EQ(entries_in(scratch.path()), (std::set<std::string>{ "fresh", "old", "outside" }));

	/* The folder it is run in, by ".": replaced all the same. */
	const CamhostResult here = run_camhost(
		{ "image", kModule, "--lot", "2", "--force", "-o", "." }, scratch.file("old"));
	ASSERT_EQ(here.status, 0) << here.err;
	// Seen from inside, "." has no name of its own to rename over, but it must still end up with
	// just the two new dumps.
	EXPECT_EQ(entries_in(scratch.file("old")), lot_files(2));
	EXPECT_EQ(entries_in(scratch.path()), (std::set<std::string>{ "fresh", "old", "outside" }));

	/* An empty folder needs no --force. */
	fs::create_directory(scratch.file("empty"));
	ASSERT_EQ(run_camhost({ "image", kModule, "--lot", "2", "-o", "empty" }, scratch.path())
			  .status,
		  0);
	EXPECT_EQ(entries_in(scratch.file("empty")), lot_files(2));
}

TEST(LotFolder, FailedWriteLeavesTheOldLotAsItWas)
{
	ScratchFolder scratch;
	make_lot(scratch, "old", 4, 1);
	const auto before = snapshot(scratch.file("old"));
	// The 4096-byte limit stops the first dump of 7158 bytes partway, after --force has already
	// allowed the replacement.
	const CamhostResult r = run_camhost_limited({ "image", kModule, "--lot", "3", "--seed", "9",
						      "--force", "-o", "old" },
						    scratch.path(), kSmallFileLimit);
	EXPECT_EQ(r.status, 2);
	// The message names the file the user asked for, whatever path was being written when the
	// limit was hit.
	EXPECT_EQ(r.err, "camhost: cannot write old/" + lot_file(1) + ": File too large\n");
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(snapshot(scratch.file("old")), before);
	EXPECT_EQ(entries_in(scratch.path()), std::set<std::string>{ "old" });
}

/* image -o and describe -o: the old file whole after a failed write, replaced after a good one. */
TEST(SingleFile, FailedWriteLeavesTheOldFileWholeAndAGoodOneReplacesIt)
{
	const std::vector<uint8_t> sample = read_file(sample_image_path(kModule));
	// Both commands have to write more than kSmallFileLimit bytes, or the limited run would
	// succeed and the first half of the test would fail.
	const struct {
		std::vector<std::string> args;
		const char *file;
	} cases[] = {
		{ { "image", kModule, "--break", "awb", "-o", "out.bin" }, "out.bin" },
		{ { "describe", kModule, sample_image_path(kModule), "-o", "out.json" },
		  "out.json" },
	};
	for (const auto &c : cases) {
		ScratchFolder scratch;
		const std::string old_text = "an older file, to be replaced only whole";
		write_file(scratch.file(c.file), old_text);
		// A mode unlike the usual 0644 or a temporary's 0600, so that the check after the good run
		// shows whether the replaced file's mode was carried over.
		ASSERT_EQ(chmod(scratch.file(c.file).c_str(), 0640), 0);
		const CamhostResult failed =
			run_camhost_limited(c.args, scratch.path(), kSmallFileLimit);
		EXPECT_EQ(failed.status, 2) << c.file;
		EXPECT_EQ(failed.err,
			  std::string("camhost: cannot write ") + c.file + ": File too large\n");
		EXPECT_EQ(read_file(scratch.file(c.file)),
			  std::vector<uint8_t>(old_text.begin(), old_text.end()));
		EXPECT_EQ(entries_in(scratch.path()), std::set<std::string>{ c.file });

		// The same arguments without the limit, run over the old file that survived. No --force is
		// needed for a single file.
		const CamhostResult done = run_camhost(c.args, scratch.path());
		ASSERT_EQ(done.status, 0) << done.err;
		EXPECT_EQ(entries_in(scratch.path()), std::set<std::string>{ c.file });
		struct stat st {
		};
		ASSERT_EQ(stat(scratch.file(c.file).c_str(), &st), 0);
		// The mask drops the file type bits from st_mode and keeps the permission, set-id and
		// sticky bits.
		EXPECT_EQ(st.st_mode & 07777, 0640u) << c.file;
		const std::vector<uint8_t> now = read_file(scratch.file(c.file));
		// c.file is a char pointer; the std::string makes this compare text and not addresses.
		if (c.file == std::string("out.bin")) {
			/* The sample with the AWB checksum (byte 102 over 87..101) one too high. */
			std::vector<uint8_t> expected = sample;
			// The cast wraps the sum to one byte, so a correct checksum of 255 is expected to
			// become 0.
			expected[102] = uint8_t(checksum_of(sample, 87, 101) + 1);
			EXPECT_EQ(now, expected);
		} else {
			EXPECT_EQ(json::parse(now)["module"], kModule);
		}
	}
}

/* CLI11 alone would wrap -1 into an unsigned and clamp what is too large. */
TEST(LotOptions, NegativeFractionalAndOverflowingNumbersAreRefused)
{
	ScratchFolder scratch;
	// The too-large values are each limit plus one: 2^64 for --seed and 2^32 for --lot.
	// 99999999999999999999 has 20 digits, as many as the largest seed, so counting digits would
	// not be enough to refuse it. The last case gives --force without --lot.
	const struct {
		std::vector<std::string> args;
		const char *message;
	} cases[] = {
		{ { "--lot", "3", "--seed", "-1" }, "--seed: expected a whole number, found -1" },
		{ { "--lot", "3", "--seed", "1.5" }, "--seed: expected a whole number, found 1.5" },
		{ { "--lot", "3", "--seed", "18446744073709551616" },
		  "--seed: 18446744073709551616 is too large (at most 18446744073709551615)" },
		{ { "--lot", "3", "--seed", "99999999999999999999" },
		  "--seed: 99999999999999999999 is too large (at most 18446744073709551615)" },
		{ { "--lot", "-1" }, "--lot: expected a whole number, found -1" },
		{ { "--lot", "4294967296" },
		  "--lot: 4294967296 is too large (at most 4294967295)" },
		{ { "--force" }, "--seed, --faults and --force belong to --lot" },
	};
	for (const auto &c : cases) {
		std::vector<std::string> args = { "image", kModule, "-o", "out" };
		args.insert(args.end(), c.args.begin(), c.args.end());
		const CamhostResult r = run_camhost(args, scratch.path());
		EXPECT_EQ(r.status, 2) << c.message;
		EXPECT_EQ(r.err, std::string("camhost: ") + c.message + "\n");
		// Refusal comes before anything is created, so the scratch folder stays empty and can
		// serve all cases.
		EXPECT_EQ(entries_in(scratch.path()), std::set<std::string>{}) << c.message;
	}
	// The limit itself is accepted. Reading the seed back from the manifest shows it was kept as
	// an integer; a double would have rounded it to 2^64.
	const CamhostResult largest = run_camhost({ "image", kModule, "--lot", "1", "--seed",
						    "18446744073709551615", "-o", "out" },
						  scratch.path());
	ASSERT_EQ(largest.status, 0) << largest.err;
	EXPECT_EQ(json::parse(largest.out)["seed"], 18446744073709551615u);
}

/* Days since 1970-01-01 of a civil date, for counting build days across month ends. */
long day_number(int year, unsigned month, unsigned day)
{
	// Years are counted from March, so January and February belong to the year before and a leap
	// day falls at the year's end.
	year -= month <= 2;
	// An era is 400 years, or 146097 days. Subtracting 399 first makes the division round down for
	// negative years, since C++ rounds toward zero.
	const long era = (year >= 0 ? year : year - 399) / 400;
	const unsigned year_of_era = unsigned(year - era * 400);
	// Months count from March as 0, and (153 * m + 2) / 5 is the number of days before month m.
	// For 15 June, m is 3: 461 / 5 gives 92 (31 + 30 + 31), plus 14 makes 106. With -3 the
	// unsigned sum wraps around to the right value.
	const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
	const unsigned day_of_era =
		year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
	// 719468 shifts the count so that 1970-01-01 is 0. For 2019-06-15 the era is 5 and day_of_era
	// is 7045, so 730485 + 7045 - 719468 = 18062.
	return era * 146097 + long(day_of_era) - 719468;
}

/* The maker's module id and the date of each module's built-in sample, as bytes 1-4 hold them. */
struct SampleIdentity {
	const char *module;
	uint8_t maker;
	int year;
	unsigned month, day;
};

// These values are written out here and not read from the samples, so a sample whose identity
// changes needs its row changed too.
const SampleIdentity kSampleIdentities[] = {
	{ "quarv_imx486_ofilm_ii", 7, 2019, 6, 15 },
	{ "quarv_imx486_sunny_iii", 3, 2019, 8, 2 },
	{ "quarv_imx376_ofilm_back_ii", 7, 2019, 6, 20 },
	{ "quarv_imx376_sunny_back_iii", 3, 2019, 7, 11 },
	{ "quarv_imx376_ofilm_front_ii", 7, 2019, 5, 20 },
	{ "quarv_imx376_sunny_front_i", 3, 2019, 9, 3 },
};

/*
 * A real lot: every dump carries its maker's id, and the dumps were built
 * over 3 to 5 consecutive days from the sample's date or up to 2 days
 * after, in file order. Where the family keeps a serial (after the
 * front sample's 5 extra bytes: bytes 10-12), the dumps are numbered.
 */
TEST(LotIdentity, MakersIdAndAFewConsecutiveBuildDaysInFileOrder)
{
	constexpr unsigned kCount = 30;
	for (const SampleIdentity &s : kSampleIdentities) {
		// 0 stands for a module without a serial and switches the serial check off below.
		const size_t serial_at = facts_for(s.module).lot_serial_at;
		const long sample_day = day_number(s.year, s.month, s.day);
		// Several seeds, because the start day and the number of days may differ between lots
		// while staying in range.
		for (unsigned seed = 0; seed < 4; seed++) {
			ScratchFolder scratch;
			const CamhostResult r = run_camhost(
				{ "image", s.module, "--lot", std::to_string(kCount), "--seed",
				  std::to_string(seed), "--faults", "0", "-o", "lot" },
				scratch.path());
			ASSERT_EQ(r.status, 0) << r.err;
			const json files = json::parse(r.out)["files"];
			ASSERT_EQ(files.size(), kCount);
			std::vector<long> days;
			for (unsigned i = 0; i < kCount; i++) {
				// Names come from the manifest in its order, so the date and serial checks below
				// also check that order.
				const std::vector<uint8_t> image = read_file(
					scratch.file("lot/" + files[i].get<std::string>()));
				// This must stop the test on a wrong size, because the fixed offsets below are
				// read without any further bounds check.
				ASSERT_EQ(image.size(), facts_for(s.module).image_bytes);
				EXPECT_EQ(image[1], s.maker) << s.module << " " << files[i];
				// The year byte counts from 2000. Day numbers make 30 June to 1 July a step of 1,
				// which comparing the day bytes would not.
				days.push_back(day_number(2000 + image[2], image[3], image[4]));
				if (serial_at) {
					// The serial is three bytes, highest first, and starts at 1: bytes 0, 0, 30
					// belong to the thirtieth dump.
					EXPECT_EQ(unsigned(image[serial_at] << 16 |
							   image[serial_at + 1] << 8 |
							   image[serial_at + 2]),
						  i + 1)
						<< s.module << " " << files[i];
				}
			}
			const std::string where =
				std::string(s.module) + " seed " + std::to_string(seed);
			EXPECT_GE(days.front() - sample_day, 0) << where;
			EXPECT_LE(days.front() - sample_day, 2) << where;
			for (size_t i = 1; i < days.size(); i++) {
				// Neighbouring dumps share a day or are one day apart, so dates never run
				// backwards and no day is skipped.
				EXPECT_GE(days[i] - days[i - 1], 0) << where << " dump " << i + 1;
				EXPECT_LE(days[i] - days[i - 1], 1) << where << " dump " << i + 1;
			}
			// Both ends count: day numbers 18062 to 18064 are a span of 3. As no step exceeds one
			// day, the span is also the number of different build days.
			const long span = days.back() - days.front() + 1;
			EXPECT_GE(span, 3) << where;
			EXPECT_LE(span, 5) << where;
		}
	}
}

/* What the parser alone would take (the last of two keys, any comment) is refused with its place. */
TEST(DescriptionJson, MalformedDescriptionsAreRefusedWithThePlace)
{
	ScratchFolder scratch;
	// The rest of an identity, valid in itself, so that module_id is the only thing wrong in the
	// cases that use it.
	const std::string identity = R"("year": 2019, "month": 6, "day": 15)";
	// Places are written as paths, with array elements counted from 0: the second raw entry is
	// "raw[1]". Keys are duplicates only within one object, so two raw entries may each have an
	// "offset". A comment of 4096 bytes is accepted and one of 4097 is not. 18446744073709551616
	// exceeds 64 bits and is parsed as a double, hence its form in the message.
	const struct {
		std::string json;
		std::string message; /* after "camhost: x.json: "; empty: accepted */
	} cases[] = {
		{ R"({"awb": {"r_over_gr": 0.6, "r_over_gr": 0.7, "b_over_gr": 0.6, "gb_over_gr": 1}})",
		  R"(duplicate key "r_over_gr" in "awb")" },
		{ R"({"af": {"infinity": 300, "macro": 600}, "af": {"infinity": 1, "macro": 2}})",
		  R"(duplicate key "af" at the top level)" },
		{ R"({"lsc": {"r": {"centre": 900, "radial": 10, "centre": 901}}})",
		  R"(duplicate key "centre" in "lsc.r")" },
		{ R"({"raw": [{"offset": 1, "hex": "01"}, {"offset": 2, "hex": "02", "offset": 3}]})",
		  R"(duplicate key "offset" in "raw[1]")" },
		{ R"({"raw": [{"offset": 1, "hex": "01"}, {"offset": 2, "hex": "02"}]})", "" },
		{ R"({"comment": ["a", "b"]})",
		  "comment: expected a string of at most 4096 bytes, found array" },
		{ R"({"comment": {"text": "a"}})",
		  "comment: expected a string of at most 4096 bytes, found object" },
		{ R"({"comment": 7})",
		  "comment: expected a string of at most 4096 bytes, found number" },
		{ R"({"comment": null})",
		  "comment: expected a string of at most 4096 bytes, found null" },
		{ R"({"comment": ")" + std::string(4096, 'x') + R"("})", "" },
		{ R"({"comment": ")" + std::string(4097, 'x') + R"("})",
		  "comment: a string of 4097 bytes; at most 4096 are allowed" },
		{ R"({"identity": {"module_id": 18446744073709551616, )" + identity + "}}",
		  "identity.module_id: 1.8446744073709552e+19 is outside 0 to 255" },
		{ R"({"identity": {"module_id": 300.0, )" + identity + "}}",
		  "identity.module_id: 300.0 is outside 0 to 255" },
		{ R"({"identity": {"module_id": -1e20, )" + identity + "}}",
		  "identity.module_id: -1e+20 is outside 0 to 255" },
		{ R"({"af": {"infinity": 1e300, "macro": 600}})",
		  "af.infinity: 1e+300 is outside 0 to 65535" },
	};
	for (const auto &c : cases) {
		write_file(scratch.file("x.json"), c.json);
		const CamhostResult r = run_camhost(
			{ "image", kModule, "--from", "x.json", "-o", "x.bin" }, scratch.path());
		// Keeps a failure report readable when the description holds a comment of thousands of
		// bytes.
		const std::string shown = c.json.substr(0, 100);
		if (c.message.empty()) {
			EXPECT_EQ(r.status, 0) << shown << r.err;
			EXPECT_TRUE(fs::exists(scratch.file("x.bin"))) << shown;
			// The scratch folder is shared, so an accepted case must clear its output or the next
			// refused case would find x.bin there.
			fs::remove(scratch.file("x.bin"));
			continue;
		}
		EXPECT_EQ(r.status, 2) << shown;
		EXPECT_EQ(r.err, "camhost: x.json: " + c.message + "\n") << shown;
		EXPECT_FALSE(fs::exists(scratch.file("x.bin"))) << shown;
	}
}

/* docs/camhost.md quotes the unknown-command message whole, with every command. */
TEST(Docs, UnknownCommandMessageIsQuotedAsCamhostGivesIt)
{
	ScratchFolder scratch;
	const CamhostResult r = run_camhost({ "frobnicate" }, scratch.path());
	ASSERT_EQ(r.status, 2);
	ASSERT_EQ(r.err.rfind("camhost: ", 0), 0u) << r.err;
	// Drops the 9 characters of "camhost: " and the final newline, 10 in all. The check above
	// makes sure the prefix is there to drop.
	const std::string message = r.err.substr(9, r.err.size() - 10);
	std::ifstream in(std::string(CAMCAL_SOURCE_DIR) + "/docs/camhost.md");
	std::string docs;
	bool space = false;
	// Joins the document into one line, turning each run of spaces and newlines into a single
	// space and dropping leading ones, so the quotation is found however the text is wrapped. If
	// the file cannot be opened, docs stays empty and the search below fails.
	for (char ch; in.get(ch);) {
		const bool blank = ch == ' ' || ch == '\n';
		if (!blank)
			docs += std::string(space && !docs.empty() ? " " : "") + ch;
		space = blank;
	}
	// The message must stand between double quotes and match in full, so adding or renaming a
	// command means updating the document as well.
	EXPECT_NE(docs.find("\"" + message + "\""), std::string::npos) << message;
}

} // namespace
} // namespace camtest
