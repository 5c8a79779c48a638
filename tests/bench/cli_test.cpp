// SPDX-License-Identifier: Apache-2.0
/*
 * camhost as a command-line tool: help and version, options, files it
 * must not read whole or cannot load, what a refused run leaves behind,
 * messages with the system's reason, and output that cannot be written.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifdef CAMHOST_WITH_PNG
#include <png.h>
#endif

#include "tests/bench/camhost_runner.h"
#include "tests/bench/module_facts.h"

namespace camtest {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

/* Every MODULE argument lists the registry's modules in its help. */
TEST(Help, NamesEveryModuleWhereAModuleIsTaken)
{
	ScratchFolder scratch;
	// Built from the registry's own names, so a module added there is expected in all three help
	// texts without an edit here.
	const std::string list = "MODULE TEXT:{" + joined_module_names(",") + "}";
	for (const char *command : { "run", "image", "check" }) {
		const CamhostResult r = run_camhost({ command, "--help" }, scratch.path());
		EXPECT_EQ(r.status, 0) << command << r.err;
		EXPECT_NE(r.out.find(list), std::string::npos) << command << "\n" << r.out;
	}
	const CamhostResult run = run_camhost({ "run", "--help" }, scratch.path());
	// The braces are the closed set of values the option takes, own and shared, which the heatmap
	// test at the end of this file passes in turn.
	EXPECT_NE(run.out.find("--png-scale TEXT:{own,shared}"), std::string::npos) << run.out;
}

TEST(Help, VersionNamesTheBuild)
{
	ScratchFolder scratch;
	const CamhostResult r = run_camhost({ "--version" }, scratch.path());
	EXPECT_EQ(r.status, 0) << r.err;
#if defined(__arm__)
	// Both strings stop at "compiled with " because what follows depends on the compiler that
	// built camhost.
	const std::string build = "camhost 1.2, ARM build (32-bit ARM, runs under qemu-arm on a "
				  "workstation), compiled with ";
#else
	const std::string build = "camhost 1.2, native build (x86-64), compiled with ";
#endif
	// rfind with position 0 can match only at the very start, so this is a prefix test and not a
	// search through the whole output.
	EXPECT_EQ(r.out.rfind(build, 0), 0u) << r.out;
	// Exactly one newline keeps the version to a single line, whatever the compiler part holds.
	EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

/* build/arm/bin/camhost-arm runs from a folder outside the tree, with relative paths there. */
TEST(Launcher, RunsFromAnyWorkingDirectory)
{
#ifndef CAMHOST_LAUNCHER
	GTEST_SKIP() << "the launcher exists in the ARM build only";
#else
	ScratchFolder scratch;
	fs::create_directory(scratch.file("work"));
	// The image is written with a relative -o from inside work, and the second command names it
	// the same way from the same folder. If the launcher changed the working directory, mine.bin
	// would land elsewhere or not be found.
	const CamhostResult made = run_program({ CAMHOST_LAUNCHER, "image", "quarv_imx486_ofilm_ii",
						 "-o", "mine.bin" },
					       scratch.file("work"));
	ASSERT_EQ(made.status, 0) << made.err;
	const CamhostResult r = run_program({ CAMHOST_LAUNCHER, "run", "quarv_imx486_ofilm_ii",
					      "--image", "mine.bin", "--json" },
					    scratch.file("work"));
	ASSERT_EQ(r.status, 0) << r.err;
	const json report = json::parse(r.out);
	// The image path is reported as it was typed, while the default export folder is reported as a
	// full path under the caller's working directory.
	EXPECT_EQ(report["image"]["path"], "mine.bin");
	EXPECT_EQ(report["export_dir"], scratch.file("work") + "/camhost-exports");
	EXPECT_EQ(files_in(scratch.file("work/camhost-exports")),
		  std::vector<std::string>{ "arcsoft_calibration_data.bin" });
#endif
}

/* A repeatable option takes one value per use: the word after it is MODULE again. */
TEST(Options, RepeatableOptionsLeaveTheModuleAlone)
{
	ScratchFolder scratch;
	// MODULE stands after three block options on purpose. An option that swallowed every following
	// word would take the module name as one more block, and the command would be left without its
	// module.
	const CamhostResult image =
		run_camhost({ "image", "--break", "awb", "--empty", "lsc", "--empty", "pdaf",
			      "quarv_imx486_ofilm_ii", "-o", "x.bin" },
			    scratch.path());
	ASSERT_EQ(image.status, 0) << image.err;
	const std::vector<uint8_t> x = read_file(scratch.file("x.bin"));
	// 7158 is the length of this module's image. It has to hold before the fixed offsets below are
	// read, since the vector is indexed without a bounds check.
	ASSERT_EQ(x.size(), 7158u);
	EXPECT_EQ(x[86], 1); /* awb flag kept, checksum at 102 wrong */
	// The awb data is bytes 87 to 101 and its checksum is byte 102. --break spoils only the
	// checksum, so the flag at 86 still says the block is present; --empty instead clears the
	// flag, as the next two lines show.
	EXPECT_NE(x[102], checksum_of(x, 87, 101));
	EXPECT_EQ(x[130], 0);  /* lsc flag */
	EXPECT_EQ(x[3698], 0); /* pdaf flag */
	EXPECT_EQ(x[66], 1);   /* af untouched */

	const CamhostResult run =
		run_camhost({ "run", "--prop", "persist.vendor.camera.global.debug=5", "--prop",
			      "a.b=1", "quarv_imx486_ofilm_ii", "--json", "--brief" },
			    scratch.path());
	ASSERT_EQ(run.status, 0) << run.err;
	// JSON objects compare by key and value, so it does not matter that the report may list the
	// two properties in another order than the command line gave them.
	EXPECT_EQ(json::parse(run.out)["properties"],
		  json({ { "a.b", "1" }, { "persist.vendor.camera.global.debug", "5" } }));
}

/* Only the bytes the host reads are read: a 3 GiB sparse file is checked and run at once. */
TEST(LargeFiles, OnlyTheHostsBytesAreRead)
{
	ScratchFolder scratch;
	const std::string big = scratch.file("big.bin");
	write_file(big, read_file(sample_image_path("quarv_imx486_ofilm_ii")));
	// The cast comes before the shift so that the arithmetic is done in off_t; 3 << 30 in a 32-bit
	// int would overflow. The result is 3 * 1073741824 = 3221225472, which is also above what a
	// signed 32-bit size can hold.
	constexpr off_t kSize = off_t(3) << 30;
	// truncate lengthens the file here: the real image stays at the front and the rest is a hole
	// that takes no disk blocks. A command that read the whole file would still have to go through
	// 3 GiB of zeros.
	ASSERT_EQ(truncate(big.c_str(), kSize), 0);

	const CamhostResult check = run_camhost(
		{ "check", "quarv_imx486_ofilm_ii", "big.bin", "--json" }, scratch.path());
	ASSERT_EQ(check.status, 0) << check.err;
	const json report = json::parse(check.out);
	EXPECT_EQ(report["bytes"], 3221225472u);
	// The long file is accepted with status 0; the surplus is only mentioned in the note, with the
	// length of the host's read map.
	EXPECT_EQ(report["note"], "only the first 7158 bytes are read by the host");

	const CamhostResult run = run_camhost(
		{ "run", "quarv_imx486_ofilm_ii", "--image", "big.bin", "--json" }, scratch.path());
	ASSERT_EQ(run.status, 0) << run.err;
	const json ran = json::parse(run.out);
	EXPECT_EQ(ran["image"]["bytes"], 3221225472u);
	// The two sizes differ by design: image.bytes is the length of the file, otp_bytes is what was
	// read from it.
	EXPECT_EQ(ran["otp_bytes"], 7158);
	// A valid white balance shows that the bytes which were read are the sample's, not the zeros
	// of the hole.
	EXPECT_EQ(ran["calib_items"]["is_wbc"], 1);
}

/* A copy of a plug-in cut short, or not a plug-in at all, is refused before dlopen. */
struct LoadCase {
	// Printed by PrintTo when a case fails; the test name itself carries only the case's index.
	const char *what;
	size_t keep; /* bytes of the real library kept; 0: the text below instead */
	// Looked at only when keep is 0. A null pointer then means that no file is written, which
	// gives the missing-library case.
	const char *text;
	std::string expected_reason; /* after "cannot load <path>: " */
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in LoadCase's namespace.
// Without it a failing parameter would be shown as raw bytes.
void PrintTo(const LoadCase &c, std::ostream *os)
{
	*os << c.what;
}

class LoadTest : public ::testing::TestWithParam<LoadCase>
{
};

std::string elf_header_bytes()
{
	// The pointer size of the test program stands in for the ELF class of the libraries, so the
	// test must be built for the same target as camhost: 64 in a 64-bit build, 52 in a 32-bit one.
	return std::to_string(sizeof(void *) == 8 ? 64 : 52); /* Elf64_Ehdr, Elf32_Ehdr */
}

TEST_P(LoadTest, DamagedLibraryIsNotLoaded)
{
	const LoadCase &c = GetParam();
	ScratchFolder scratch;
	fs::create_directory(scratch.file("lib"));
	const std::string name = "libmmcamera_quarv_imx486_ofilm_ii_eeprom.so";
	// The copy keeps the library's real file name, since camhost derives the name from the module
	// and looks for it in --lib-dir.
	const std::string copy = scratch.file("lib") + "/" + name;
	if (c.keep) {
		std::vector<uint8_t> bytes = read_file(library_folder() + "/" + name);
		// resize would lengthen a shorter file with zeros instead of cutting it, so the real
		// library has to be larger than the part kept.
		ASSERT_GT(bytes.size(), c.keep);
		bytes.resize(c.keep);
		write_file(copy, bytes);
	} else if (c.text) {
		write_file(copy, std::string(c.text));
	}
	// The lib folder holds at most the one damaged file, so --actuator none keeps a second, absent
	// library from being the one complained about.
	const CamhostResult r = run_camhost({ "run", "quarv_imx486_ofilm_ii", "--lib-dir", "lib",
					      "--actuator", "none" },
					    scratch.path());
	EXPECT_EQ(r.status, 2) << r.err;
	EXPECT_TRUE(r.out.empty()) << r.out;
	const std::string head = "camhost: cannot load lib/" + name + ": ";
	// This has to stop the test when it fails: substr below throws if the message is shorter than
	// head.
	ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
	const std::string reason = r.err.substr(head.size());
	// A trailing newline marks a reason that is known in full and is compared whole. "loadable
	// segment " has none, because the numbers after it depend on how the library was linked, so
	// only the beginning is compared. An expected reason must therefore never be empty, or back()
	// has nothing to read.
	if (c.expected_reason.back() == '\n')
		EXPECT_EQ(reason, c.expected_reason);
	else
		EXPECT_EQ(reason.rfind(c.expected_reason, 0), 0u) << reason;
	/* Refused before anything was made. */
	EXPECT_FALSE(fs::exists(scratch.file("camhost-exports")));
}

// The 10-byte piece still begins as a real library does, so it can be refused only for its length.
// The text is 74 characters, longer than both the 64-byte and the 52-byte header, so it gets past
// the length test and is refused for its content. Tests are named by index because the
// descriptions contain spaces, which GoogleTest does not allow in names.
INSTANTIATE_TEST_SUITE_P(
	Libraries, LoadTest,
	::testing::Values(LoadCase{ "cut inside the segments", 6000, "", "loadable segment " },
			  LoadCase{ "cut inside the header", 10, "",
				    "the file has 10 bytes, fewer than an ELF header's " +
					    elf_header_bytes() + "\n" },
			  LoadCase{ "a text file", 0,
				    "this is no library, but it is long enough to "
				    "hold a header of either class",
				    "not an ELF file\n" },
			  LoadCase{ "missing", 0, nullptr, "No such file or directory\n" }),
	[](const auto &info) { return std::to_string(info.index); });

TEST(Load, TruncationIsNamedWithTheFileSize)
{
	ScratchFolder scratch;
	fs::create_directory(scratch.file("lib"));
	const std::string name = "libactuator_quarv_ov16885_fp5510a.so";
	std::vector<uint8_t> bytes = read_file(library_folder() + "/" + name);
	/* Inside the first loadable segment, which begins with the headers. */
	ASSERT_GT(bytes.size(), 3000u);
	// 3000 bytes leave the whole ELF header readable, so the refusal has to come from comparing a
	// segment's extent with the file's size.
	bytes.resize(3000);
	write_file(scratch.file("lib") + "/" + name, bytes);
	const CamhostResult r = run_camhost(
		{ "actuator", "quarv_ov16885_fp5510a", "--lib-dir", "lib" }, scratch.path());
	EXPECT_EQ(r.status, 2) << r.err;
	// The message is checked from both ends. The segment's number and offsets in the middle vary
	// with the build, while the library path before them and the file size after them are known
	// here.
	const std::string tail = ") reaches past the end of the file (" +
				 std::to_string(bytes.size()) + " bytes): the file is truncated\n";
	EXPECT_EQ(r.err.rfind("camhost: cannot load actuator library lib/" + name +
				      ": loadable segment ",
			      0),
		  0u)
		<< r.err;
	// Without this the subtraction below would wrap for a message shorter than tail, and substr
	// would throw.
	ASSERT_GE(r.err.size(), tail.size());
	EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
}

/* Every input of run is checked before the export folder exists or the library runs. */
struct RefusedRun {
	// Shown through PrintTo on failure; the descriptions in the list below say which input is
	// wrong in each case.
	const char *what;
	std::vector<std::string> args; /* after run quarv_imx486_ofilm_ii */
	std::string message;	       /* the whole stderr line after "camhost: " */
};

// As for LoadCase, this overload is what makes GoogleTest print the description of the case.
void PrintTo(const RefusedRun &c, std::ostream *os)
{
	*os << c.what;
}

class RefusedRunTest : public ::testing::TestWithParam<RefusedRun>
{
};

TEST_P(RefusedRunTest, NothingIsCreatedOrExported)
{
	const RefusedRun &c = GetParam();
	ScratchFolder scratch;
	// A regular file that some cases name where a folder is expected, both directly and as the
	// parent of a folder.
	write_file(scratch.file("file"), std::string("x"));
	std::vector<uint8_t> short_image = read_file(sample_image_path("quarv_imx486_ofilm_ii"));
	// One byte short of the 7158 the read map asks for, so the smallest possible shortfall is the
	// one tested.
	short_image.resize(7157);
	write_file(scratch.file("short.bin"), short_image);

	std::vector<std::string> args = { "run", "quarv_imx486_ofilm_ii" };
	// Unless a case brings its own --export-dir, the run gets one called out. A folder made too
	// early then has a known name, which is looked for below.
	if (std::find(c.args.begin(), c.args.end(), "--export-dir") == c.args.end())
		args.insert(args.end(), { "--export-dir", "out" });
	args.insert(args.end(), c.args.begin(), c.args.end());
	const CamhostResult r = run_camhost(args, scratch.path());
	EXPECT_EQ(r.status, 2) << r.err;
	// The comparison is exact, so a second line or a warning on stderr also fails the case.
	EXPECT_EQ(r.err, "camhost: " + c.message + "\n");
	EXPECT_TRUE(r.out.empty()) << r.out;
	EXPECT_FALSE(fs::exists(scratch.file("out")));
	EXPECT_FALSE(fs::exists(scratch.file("maps")));
	// The scratch folder must still list just the two inputs written above. This also catches
	// files under names that the two checks before it do not ask for.
	EXPECT_EQ(files_in(scratch.path()), (std::vector<std::string>{ "file", "short.bin" }));
}

// Most cases also pass a usable --png maps, so that a heatmap folder made before the faulty input
// was noticed would be seen. The property cases use 92 characters, one more than the 91 allowed,
// once for the key and once for the value. The actuator case gives no --lib-dir, so its message
// names the default library folder.
INSTANTIATE_TEST_SUITE_P(
	Inputs, RefusedRunTest,
	::testing::Values(
		RefusedRun{ "image missing",
			    { "--image", "none.bin", "--png", "maps" },
			    "cannot read image none.bin: No such file or directory" },
		RefusedRun{ "image short",
			    { "--image", "short.bin", "--png", "maps" },
			    "image short.bin has 7157 bytes; the read map asks for 7158 bytes "
			    "from address 0" },
		RefusedRun{ "image a folder",
			    { "--image", ".", "--png", "maps" },
			    "cannot read image .: a folder, not a file" },
		RefusedRun{ "library folder missing",
			    { "--lib-dir", "nolib", "--png", "maps" },
			    "cannot load nolib/libmmcamera_quarv_imx486_ofilm_ii_eeprom.so: No "
			    "such file or directory" },
		RefusedRun{ "actuator missing",
			    { "--actuator", "nosuch", "--png", "maps" },
			    "cannot load actuator library " + library_folder() +
				    "/libactuator_nosuch.so: No such file or directory" },
		RefusedRun{ "png folder is a file",
			    { "--png", "file" },
			    "--png: cannot use file: file is not a folder" },
		RefusedRun{ "png folder under a file",
			    { "--png", "file/maps" },
			    "--png: cannot use file/maps: file is not a folder" },
		RefusedRun{ "export folder is a file",
			    { "--export-dir", "file", "--png", "maps" },
			    "--export-dir: cannot use file: file is not a folder" },
		RefusedRun{ "property without a value",
			    { "--prop", "novalue", "--png", "maps" },
			    "--prop novalue: expected KEY=VALUE" },
		RefusedRun{ "property key too long",
			    { "--prop", std::string(92, 'k') + "=1", "--png", "maps" },
			    "--prop " + std::string(92, 'k') +
				    ": the key has 92 characters; a property key holds at most 91" },
		RefusedRun{ "property value too long",
			    { "--prop", "k=" + std::string(92, 'v'), "--png", "maps" },
			    "--prop k: the value has 92 characters; a property value holds at "
			    "most 91" },
		RefusedRun{ "png scale without png",
			    { "--png-scale", "shared" },
			    "--png-scale: needs --png DIR" }),
	[](const auto &info) { return std::to_string(info.index); });

/* The system's reason, not a guess: a symlink loop is not "no such file". */
TEST(Reasons, FileErrorsCarryTheSystemsReason)
{
	ScratchFolder scratch;
	// The first argument is the link's target and is resolved relative to the link's own folder,
	// so the two links point at each other and opening either one fails with ELOOP.
	ASSERT_EQ(symlink("loop2", scratch.file("loop1").c_str()), 0);
	ASSERT_EQ(symlink("loop1", scratch.file("loop2").c_str()), 0);
	write_file(scratch.file("plain"), std::string("x"));
	// A FIFO without a writer blocks a plain open for reading, so a camhost that opened first and
	// looked at the file type afterwards would hang here instead of failing.
	ASSERT_EQ(mkfifo(scratch.file("fifo").c_str(), 0600), 0);
	// The same loop is met through three commands because each has its own wording: run says
	// "cannot read image", check and image --from say "cannot read". In the last two cases plain
	// is a regular file used as a folder, so both reading and writing below it give "Not a
	// directory" rather than "No such file or directory".
	const struct {
		std::vector<std::string> args;
		std::string message;
	} cases[] = {
		{ { "check", "quarv_imx486_ofilm_ii", "loop1" },
		  "camhost: cannot read loop1: Too many levels of symbolic links\n" },
		{ { "run", "quarv_imx486_ofilm_ii", "--image", "loop1" },
		  "camhost: cannot read image loop1: Too many levels of symbolic links\n" },
		{ { "image", "quarv_imx486_ofilm_ii", "--from", "loop1", "-o", "x.bin" },
		  "camhost: cannot read loop1: Too many levels of symbolic links\n" },
		/* Refused without opening it, which would wait for a writer. */
		{ { "check", "quarv_imx486_ofilm_ii", "fifo" },
		  "camhost: cannot read fifo: not a regular file\n" },
		{ { "check", "quarv_imx486_ofilm_ii", "plain/x.bin" },
		  "camhost: cannot read plain/x.bin: Not a directory\n" },
		{ { "image", "quarv_imx486_ofilm_ii", "-o", "plain/x.bin" },
		  "camhost: cannot write plain/x.bin: Not a directory\n" },
	};
	for (const auto &c : cases) {
		const CamhostResult r = run_camhost(c.args, scratch.path());
		EXPECT_EQ(r.status, 2) << c.message;
		// The whole of stderr is compared, so the reason must appear once and nothing may follow
		// it.
		EXPECT_EQ(r.err, c.message);
	}
}

TEST(Reasons, PermissionDeniedIsSaid)
{
	// Root bypasses the mode bits, so the image would be read and the run would succeed.
	if (geteuid() == 0)
		GTEST_SKIP() << "root reads files whatever their mode";
	ScratchFolder scratch;
	write_file(scratch.file("locked.bin"),
		   read_file(sample_image_path("quarv_imx486_ofilm_ii")));
	// Mode 0 also keeps the owner out. Deleting the file later still works, since that takes write
	// permission on the folder and not on the file.
	ASSERT_EQ(chmod(scratch.file("locked.bin").c_str(), 0), 0);
	const CamhostResult r = run_camhost(
		{ "run", "quarv_imx486_ofilm_ii", "--image", "locked.bin" }, scratch.path());
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, "camhost: cannot read image locked.bin: Permission denied\n");
}

/*
 * Every way camhost refuses its input ends with status 2 and one whole
 * line, whichever library met the input first (CLI11 on the command line,
 * nlohmann-json on a description); 0 and 1 are check's verdicts. Status 3
 * is Output.FullDiskIsAFailure's, 4 (camhost's own fault) ExitStatus's.
 */
TEST(ExitStatus, EachOutcomeHasItsStatusAndLine)
{
	ScratchFolder scratch;
	const std::string module = "quarv_imx486_ofilm_ii";
	// The text is 8 characters long, counting the space after the colon, so the parser meets the
	// end of input at column 9, the position its message gives below.
	write_file(scratch.file("cut.json"), std::string("{\"awb\": "));
	write_file(scratch.file("word.json"), std::string(R"({"awb": {"r_over_gr": "x"}})"));
	// 1e400 is well-formed JSON but lies beyond the largest double, about 1.8e308, so it is
	// refused as a number out of range and not as a syntax error.
	write_file(scratch.file("huge.json"), std::string(R"({"awb": {"r_over_gr": 1e400}})"));
	// Its spoiled awb checksum makes broken.bin the case for status 1: check can read the image
	// and reports that it is not valid.
	ASSERT_EQ(run_camhost({ "image", module, "--break", "awb", "-o", "broken.bin" },
			      scratch.path())
			  .status,
		  0);
	// This makes the folder of images that the lot case at the end of the table reads; without it
	// that command would fail on its input before it came to the library.
	ASSERT_EQ(
		run_camhost({ "image", module, "--lot", "2", "-o", "lot" }, scratch.path()).status,
		0);
	std::vector<uint8_t> sample = read_file(sample_image_path(module));
	// Short of 7158 bytes, so run refuses it by size.
	sample.resize(7000);
	write_file(scratch.file("short.bin"), sample);
	/* Libraries that load but are not what their names say: the host side refuses them. */
	fs::create_directory(scratch.file("libs"));
	// Real libraries under exchanged names: the actuator library also poses as the eeprom library,
	// and the eeprom library as libactuator_other.so. Both are whole ELF files and load, so the
	// refusal comes only when the entry point that belongs to the name is looked up and not found.
	const std::string actuator = library_folder() + "/libactuator_quarv_ov16885_fp5510a.so";
	fs::copy_file(actuator, scratch.file("libs/libactuator_quarv_ov16885_fp5510a.so"));
	fs::copy_file(actuator, scratch.file("libs/libmmcamera_" + module + "_eeprom.so"));
	fs::copy_file(library_folder() + "/libmmcamera_" + module + "_eeprom.so",
		      scratch.file("libs/libactuator_other.so"));
	// The two verdicts of check leave stderr empty, even for the broken image, because the
	// findings belong to the report. Every row with status 2 gives the full text, including the
	// part taken over from CLI11 or nlohmann-json, so a change in those libraries' wording shows
	// up here.
	const struct {
		std::vector<std::string> args;
		int status;
		std::string err;
	} cases[] = {
		{ { "check", module, sample_image_path(module) }, 0, "" },
		{ { "check", module, "broken.bin" }, 1, "" },
		{ { "frobnicate" },
		  2,
		  "camhost: unknown command \"frobnicate\" (commands: run, image, lot, limits, schema, "
		  "describe, check, fields, modules, actuator, history)\n" },
		{ { "run", module, "--nope" },
		  2,
		  "camhost: The following argument was not expected: --nope\n" },
		{ { "check", module, "missing.bin" },
		  2,
		  "camhost: cannot read missing.bin: No such file or directory\n" },
		{ { "image", module, "--from", "cut.json", "-o", "x.bin" },
		  2,
		  "camhost: cut.json: malformed JSON: [json.exception.parse_error.101] parse error at "
		  "line 1, column 9: syntax error while parsing value - unexpected end of input; "
		  "expected '[', '{', or a literal\n" },
		{ { "image", module, "--from", "word.json", "-o", "x.bin" },
		  2,
		  "camhost: word.json: awb.r_over_gr: expected a number, found string\n" },
		{ { "image", module, "--from", "huge.json", "-o", "x.bin" },
		  2,
		  "camhost: huge.json: the number 1e400 is too large for any field\n" },
		{ { "describe", module }, 2, "camhost: describe: expected FILE, or --diff A B\n" },
		{ { "actuator", "quarv_nothing", "--lib-dir", "." },
		  2,
		  "camhost: cannot load actuator library ./libactuator_quarv_nothing.so: No such file "
		  "or directory\n" },
		{ { "run", module, "--image", "short.bin" },
		  2,
		  "camhost: image short.bin has 7000 bytes; the read map asks for 7158 bytes from "
		  "address 0\n" },
		{ { "actuator", "other", "--lib-dir", "libs" },
		  2,
		  "camhost: libs/libactuator_other.so has no actuator_driver_open_lib\n" },
		{ { "lot", module, "lot", "--with-library", "--lib-dir", "libs" },
		  2,
		  "camhost: libs/libmmcamera_" + module + "_eeprom.so has no " + module +
			  "_eeprom_open_lib\n" },
	};
	for (const auto &c : cases) {
		const CamhostResult r = run_camhost(c.args, scratch.path());
		// The rows share one test, so the command and the expected message are printed to tell
		// which row failed.
		EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.err;
		EXPECT_EQ(r.err, c.err) << c.args[0];
	}
}

/* A report that could not be written is a failure, whatever the library found. */
TEST(Output, FullDiskIsAFailure)
{
	ScratchFolder scratch;
	// A mix of text and JSON reports from different commands. Each would end with status 0 or 1 on
	// a working output, so status 3 has to override the result the command itself came to.
	const std::vector<std::vector<std::string>> commands = {
		{ "run", "quarv_imx486_ofilm_ii", "--brief" },
		{ "run", "quarv_imx376_ofilm_front_ii", "--json" },
		{ "check", "quarv_imx486_ofilm_ii", sample_image_path("quarv_imx486_ofilm_ii") },
		{ "actuator", "quarv_ov16885_fp5510a" },
		{ "modules" },
	};
	for (const auto &args : commands) {
		// On Linux /dev/full opens normally and fails each write with ENOSPC. A failure that shows
		// only when buffered output is flushed must be noticed as well, or the command would exit
		// as if the report had been delivered.
		const CamhostResult r = run_camhost_to(args, scratch.path(), "/dev/full");
		EXPECT_EQ(r.status, 3) << args[0];
		EXPECT_EQ(r.err,
			  "camhost: cannot write to standard output: No space left on device\n")
			<< args[0];
	}
	// The help is checked apart from the reports because its message carries no system reason,
	// though the status is the same 3.
	const CamhostResult help = run_camhost_to({ "--help" }, scratch.path(), "/dev/full");
	EXPECT_EQ(help.status, 3);
	EXPECT_EQ(help.err, "camhost: cannot write to standard output\n");
}

/* Names and values that are not UTF-8 reach the JSON report as U+FFFD. */
TEST(Output, JsonReplacesBytesThatAreNotUtf8)
{
	ScratchFolder scratch;
	// Neither 0xff nor 0xfe can occur anywhere in UTF-8, so each of the two is replaced on its
	// own. Linux file names may hold such bytes.
	const std::string odd = "\xff\xfe.bin";
	write_file(scratch.file(odd), read_file(sample_image_path("quarv_imx486_ofilm_ii")));
	const CamhostResult r = run_camhost({ "run", "quarv_imx486_ofilm_ii", "--image", odd,
					      "--prop", "x.y=caf\xe9", "--json" },
					    scratch.path());
	ASSERT_EQ(r.status, 0) << r.err;
	// Parsing is itself a check: nlohmann-json rejects a string that is not valid UTF-8, so a raw
	// byte passed through would throw here.
	const json report = json::parse(r.out);
	EXPECT_EQ(report["image"]["path"], "\xef\xbf\xbd\xef\xbf\xbd.bin");
	// 0xe9 opens a three-byte sequence in UTF-8 but nothing follows it, so the one byte becomes
	// one U+FFFD, written EF BF BD.
	EXPECT_EQ(report["properties"]["x.y"], "caf\xef\xbf\xbd");
	// Replacement affects the report only; the image was still opened under its real name and its
	// white balance accepted.
	EXPECT_EQ(report["calib_items"]["is_wbc"], 1);
}

/* The content hash the lot names copies by: 64-bit FNV-1a, in 16 hex digits. */
std::string fnv1a_hex(const std::vector<uint8_t> &bytes)
{
	// The start value is also the result for empty input, cbf29ce484222325.
	uint64_t h = 0xcbf29ce484222325ull;
	// The xor comes before the multiplication, which is what sets FNV-1a apart from FNV-1. The
	// product wraps modulo 2^64, as the hash requires and unsigned arithmetic guarantees.
	for (uint8_t b : bytes)
		h = (h ^ b) * 0x100000001b3ull;
	// 16 hex digits and the terminating zero. The format pads with leading zeros, so the length is
	// the same for small values.
	char text[17];
	// uint64_t is unsigned long on some targets and unsigned long long on others; the cast makes
	// the argument match %llx in both the native and the ARM build.
	snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(h));
	return text;
}

/*
 * A line holds a whole path, however long: an image and an export folder
 * 700 and 1100 characters deep (past any fixed line buffer) in the check,
 * lot and run reports, text and JSON.
 */
TEST(Output, LongPathsArePrintedWhole)
{
	ScratchFolder scratch;
	const std::string module = "quarv_imx486_ofilm_ii";
	for (const size_t length : { 700u, 1100u }) {
		std::string dir = scratch.file(std::to_string(length));
		// Folders of at most 200 characters are added until the image path reaches the length,
		// because Linux limits one name to 255 bytes. For 700 and a start of 30 characters, dir
		// grows to 231, 432 and 633, then gets a last name of 67 and ends at 701. The loop
		// condition keeps dir shorter than length, so the subtraction cannot wrap.
		for (char c = 'a'; dir.size() + std::string("/sample.bin").size() < length; c++)
			dir += "/" + std::string(std::min<size_t>(200, length - dir.size()), c);
		fs::create_directories(dir);
		const std::string image = dir + "/sample.bin";
		const std::string exports = dir + "/exports";
		ASSERT_GE(image.size(), length);
		write_file(image, read_file(sample_image_path(module)));

		const CamhostResult check = run_camhost({ "check", module, image }, scratch.path());
		EXPECT_EQ(check.status, 0) << check.err;
		// Only the first line is compared. If there were no newline, npos + 1 would be 0 and the
		// empty string would fail the comparison.
		EXPECT_EQ(check.out.substr(0, check.out.find('\n') + 1),
			  "camhost check " + module + " (rear main) " + image + ", 7158 bytes\n");
		const CamhostResult check_json =
			run_camhost({ "check", module, image, "--json" }, scratch.path());
		ASSERT_EQ(check_json.status, 0) << check_json.err;
		EXPECT_EQ(json::parse(check_json.out)["file"], image);

		/* A lot of the image and its copy names both paths whole in its lines. */
		const std::string copy = dir + "/copy.bin";
		// An exact copy gives the lot a duplicate to report. At this point dir holds these two
		// files only; exports appears with the run below.
		write_file(copy, read_file(image));
		const CamhostResult lot = run_camhost({ "lot", module, dir }, scratch.path());
		// Each image is valid by itself, as check has just shown for their common content; the
		// status 1 comes from the lot's own findings.
		EXPECT_EQ(lot.status, 1) << lot.err;
		const std::string hash = fnv1a_hex(read_file(image));
		// The leading newline ties each text to the start of a line and the trailing one to its
		// end, so a path that was cut or wrapped cannot match. copy.bin is named first, and
		// sample.bin is reported as its duplicate.
		for (const std::string &line :
		     { "\n  duplicate        " + image + ": same content as " + copy + " (" + hash +
			       ")\n",
		       "\n  content " + hash + ": " + copy + " " + image + "\n",
		       "\nmedian module: " + copy + "\n" })
			EXPECT_NE(lot.out.find(line), std::string::npos) << line << "\n" << lot.out;
		fs::remove(copy);

		const CamhostResult run = run_camhost({ "run", module, "--image", image,
							"--export-dir", exports, "--brief" },
						      scratch.path());
		ASSERT_EQ(run.status, 0) << run.err;
		// The export is one file of 2048 bytes although it was written twice, so the report must
		// count the writes and not list the path two times.
		for (const std::string &line :
		     { "\n  image    file " + image + ", 7158 bytes\n",
		       "\nexports to     " + exports + "\n",
		       "\n  " + exports +
			       "/arcsoft_calibration_data.bin  2048 bytes (written 2 times)\n" })
			EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
		// This run uses the export folder that the text run has already filled, so existing
		// exports must not make it fail.
		const CamhostResult run_json = run_camhost({ "run", module, "--image", image,
							     "--export-dir", exports, "--json" },
							   scratch.path());
		ASSERT_EQ(run_json.status, 0) << run_json.err;
		const json report = json::parse(run_json.out);
		EXPECT_EQ(report["image"]["path"], image);
		EXPECT_EQ(report["export_dir"], exports);
		EXPECT_EQ(report["exports"][0]["file"], exports + "/arcsoft_calibration_data.bin");
	}
}

/* A Gb/Gr of 0 gives the front library an infinite Gr/Gb: "inf" in JSON, not null. */
TEST(Output, InfiniteValuesAreWrittenAsText)
{
	ScratchFolder scratch;
	// Only the ratio Gb/Gr is stored in the image. The front library turns it round to Gr/Gb, and
	// the zero becomes a divisor there.
	write_file(scratch.file("zero.json"),
		   R"({"awb": {"r_over_gr": 0.5, "b_over_gr": 0.5, "gb_over_gr": 0}})");
	ASSERT_EQ(run_camhost({ "image", "quarv_imx376_ofilm_front_ii", "--from", "zero.json", "-o",
				"zero.bin" },
			      scratch.path())
			  .status,
		  0);
	const std::vector<uint8_t> image = read_file(scratch.file("zero.bin"));
	// Makes sure the zero reached the image as a 16-bit big-endian field at bytes 74 and 75;
	// otherwise the test could pass or fail for another reason.
	ASSERT_EQ(be16_at(image, 74), 0);
	const CamhostResult js = run_camhost({ "run", "quarv_imx376_ofilm_front_ii", "--image",
					       "zero.bin", "--json" },
					     scratch.path());
	ASSERT_EQ(js.status, 0) << js.err;
	const json wb = json::parse(js.out)["white_balance"];
	// JSON has no literal for infinity and nlohmann-json writes null for one, so the report has to
	// turn the value into text itself.
	EXPECT_EQ(wb["gr_over_gb"], "inf");
	EXPECT_EQ(wb["r_over_gr"], 0.5);
	// The block counts as written: its flag and checksum are good, and an infinite ratio does not
	// make it invalid.
	EXPECT_EQ(wb["written"], true);
	const CamhostResult text = run_camhost({ "run", "quarv_imx376_ofilm_front_ii", "--image",
						 "zero.bin", "--brief" },
					       scratch.path());
	EXPECT_NE(text.out.find("white balance  R/Gr 0.500000, B/Gr 0.500000, Gr/Gb inf\n"),
		  std::string::npos)
		<< text.out;
}

/* A block the library refused leaves zeros in the record, which are no calibration. */
TEST(Report, InvalidBlocksAreNotShownAsValues)
{
	ScratchFolder scratch;
	// All five blocks are made unusable in one image, four by a wrong checksum and pdaf by a
	// cleared flag. The report is expected to treat both kinds alike, as invalid.
	ASSERT_EQ(run_camhost({ "image", "quarv_imx486_ofilm_ii", "--break", "awb", "--break",
				"lsc", "--empty", "pdaf", "--break", "aec", "--break", "af", "-o",
				"bad.bin" },
			      scratch.path())
			  .status,
		  0);
	const CamhostResult text =
		run_camhost({ "run", "quarv_imx486_ofilm_ii", "--image", "bad.bin", "--brief" },
			    scratch.path());
	// Invalid blocks are a finding about the image and not a failure of the run, so the status
	// stays 0.
	ASSERT_EQ(text.status, 0) << text.err;
	for (const char *line :
	     { "\nwhite balance  not written (block invalid)\n",
	       "\nAF codes       not written (block invalid); the record holds 0xffff\n",
	       "\nlens shading   not written (block invalid)\n",
	       "\nPDAF           not written (block invalid)\n",
	       "\ndual AEC       not written (block invalid)\n" })
		EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
	// The zeros left in the record must not be printed as a ratio anywhere, not even next to the
	// "not written" line.
	EXPECT_EQ(text.out.find("R/Gr 0.000000"), std::string::npos) << text.out;

	const CamhostResult js = run_camhost(
		{ "run", "quarv_imx486_ofilm_ii", "--image", "bad.bin", "--json" }, scratch.path());
	const json report = json::parse(js.out);
	for (const char *section : { "white_balance", "af", "lens_shading", "pdaf", "dual_aec" })
		EXPECT_EQ(report[section]["written"], false) << section;

	/* One block broken at a time: only its own section goes unwritten. */
	const std::pair<const char *, const char *> owners[] = { { "af", "af" },
								 { "awb", "white_balance" },
								 { "lsc", "lens_shading" },
								 { "pdaf", "pdaf" },
								 { "aec", "dual_aec" } };
	for (const auto &[block, owner] : owners) {
		ASSERT_EQ(run_camhost({ "image", "quarv_imx486_ofilm_ii", "--break", block, "-o",
					"one.bin" },
				      scratch.path())
				  .status,
			  0);
		const json one = json::parse(run_camhost({ "run", "quarv_imx486_ofilm_ii",
							   "--image", "one.bin", "--json" },
							 scratch.path())
						     .out);
		// All five sections are looked at for each broken block, 25 checks in all. With awb
		// broken, white_balance must be false and the other four true. The comparison goes through
		// std::string because two const char pointers would be compared by address.
		for (const auto &[other, section] : owners)
			EXPECT_EQ(one[section]["written"], std::string(section) != owner)
				<< block << " broken, " << section << " (" << other << ")";
	}

	/* The sample writes every section. */
	const json good = json::parse(
		run_camhost({ "run", "quarv_imx486_ofilm_ii", "--json" }, scratch.path()).out);
	// Guards the checks above against a report that says false for every image.
	for (const char *section : { "white_balance", "af", "lens_shading", "pdaf", "dual_aec" })
		EXPECT_EQ(good[section]["written"], true) << section;
}

/* The CSV beside each heatmap holds the grid as the image has it, row 0 first. */
TEST(Heatmaps, CsvHoldsTheGridAndSharedScaleIsCommon)
{
#ifndef CAMHOST_WITH_PNG
	GTEST_SKIP() << "built without libpng";
#else
	ScratchFolder scratch;
	// The channels get different shapes so that a mix-up shows. r is a slope, from 1000 - 80 - 30
	// = 890 in one corner to 1110 in the opposite one; the others rise from the centre to the
	// corners, gr to 1500, gb to 1600 and b to 1600.
	write_file(scratch.file("lsc.json"), R"({"lsc": {
		"r": {"centre": 1000, "x": 80, "y": 30},
		"gr": {"centre": 1100, "radial": 400},
		"gb": {"centre": 1100, "radial": 500},
		"b": {"centre": 1500, "radial": 100}}})");
	ASSERT_EQ(run_camhost({ "image", "quarv_imx376_ofilm_front_ii", "--from", "lsc.json", "-o",
				"lsc.bin" },
			      scratch.path())
			  .status,
		  0);
	const std::vector<uint8_t> image = read_file(scratch.file("lsc.bin"));
	// The same image is drawn twice, into a folder of its own for each scale, so the files of one
	// pass cannot be mistaken for those of the other.
	for (const char *scale : { "own", "shared" }) {
		const std::string dir = std::string("maps_") + scale;
		const CamhostResult r =
			run_camhost({ "run", "quarv_imx376_ofilm_front_ii", "--image", "lsc.bin",
				      "--json", "--png", dir, "--png-scale", scale },
				    scratch.path());
		ASSERT_EQ(r.status, 0) << r.err;
		/* Front LSC grid from byte 115, 8 bytes a point: R, Gr, Gb, B. */
		const char *channels[] = { "r", "gr", "gb", "b" };
		// The channel's position in the list is also its place within a point, so the order of the
		// names must follow the order of the bytes.
		for (unsigned c = 0; c < 4; c++) {
			std::string expected;
			// 221 points are 13 rows of 17, and a row ends where i % 17 is 16. For Gr (c = 1) the
			// first value of the second row is i = 17, at byte 115 + 136 + 2 = 253. The numbers
			// come straight from the image, so the CSV has to hold the stored integers and not
			// scaled or rounded ones.
			for (unsigned i = 0; i < 221; i++)
				expected += std::to_string(be16_at(image, 115 + 8 * i + 2 * c)) +
					    (i % 17 == 16 ? "\n" : ",");
			const std::vector<uint8_t> csv =
				read_file(scratch.file(dir) + "/lsc_" + channels[c] + ".csv");
			// This runs for both scales: the choice of scale may change the colours and the
			// titles, but not the data in the CSV.
			EXPECT_EQ(std::string(csv.begin(), csv.end()), expected) << channels[c];
		}
		const json png = json::parse(r.out)["png"];
		// One picture per channel. This must hold before the list is indexed up to 3 below.
		ASSERT_EQ(png.size(), 4u);
		EXPECT_EQ(png[1]["title"], std::string(scale) == "shared"
						   ? "LSC GR, TABLE 0, SHARED SCALE"
						   : "LSC GR, TABLE 0");
		if (std::string(scale) == "shared") {
			/* r's top-left corner 1000 - 80 - 30; gb's corners 1100 + 500. */
			for (const json &p : png) {
				EXPECT_EQ(p["scale"], "shared");
				EXPECT_EQ(p["scale_min"], 890.0) << p["file"];
				EXPECT_EQ(p["scale_max"], 1600.0) << p["file"];
			}
		} else {
			// Lowest and highest value of each channel, in the order r, gr, gb, b of the report.
			// Taken over all four they give the 890 and 1600 expected of the shared scale.
			const double ends[4][2] = {
				{ 890, 1110 }, { 1100, 1500 }, { 1100, 1600 }, { 1500, 1600 }
			};
			for (unsigned c = 0; c < 4; c++) {
				EXPECT_EQ(png[c]["scale"], "own");
				EXPECT_EQ(png[c]["scale_min"], ends[c][0]) << c;
				EXPECT_EQ(png[c]["scale_max"], ends[c][1]) << c;
			}
		}
	}
#endif
}

} // namespace
} // namespace camtest
