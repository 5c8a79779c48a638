// SPDX-License-Identifier: Apache-2.0
/*
 * camhost image --lot and camhost lot, end to end: generated lots of every
 * module with planted faults, screened as separate camhost processes.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/bench/camhost_runner.h"
#include "tests/bench/module_facts.h"

namespace camtest {
namespace {

using nlohmann::json;

// Runs the camhost program as separate processes in a scratch folder and holds its reports against
// expectations worked out from the image bytes and the generator's manifest. An image run has to
// come first, since it writes the folder that the later lot runs read by relative path. The
// helpers at the top turn the text summary and CSV output back into values, and the tests compare
// these as multisets, so a missing, extra or repeated finding fails alike. The LotTest cases run
// once for each registered module, while the others name fixed modules for exact messages, folder
// input and the cap on listed findings.
std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	std::stringstream in(text);
	// The newline that ends the text adds no empty last line, but empty lines inside are kept:
	// "a\n\nb\n" gives "a", "" and "b". The record and row counts below depend on this.
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

/* Fields of a CSV row, with RFC 4180 quoting. */
std::vector<std::string> csv_fields(const std::string &row)
{
	// Starts with one empty field so that back() is valid from the first character; an empty row
	// is therefore one empty field.
	std::vector<std::string> fields(1);
	bool quoted = false;
	for (size_t i = 0; i < row.size(); i++) {
		const char c = row[i];
		// Within quotes a doubled quote stands for one, and ++i skips its second half. This test
		// has to come before the plain quote test, which would otherwise close the field. The row
		// "a,""b""",c gives the two fields a,"b" and c. Rows arrive already split at newlines, so
		// a quoted newline cannot occur in one.
		if (quoted && c == '"' && i + 1 < row.size() && row[i + 1] == '"')
			fields.back() += row[++i];
		else if (c == '"')
			quoted = !quoted;
		else if (c == ',' && !quoted)
			fields.emplace_back();
		else
			fields.back() += c;
	}
	return fields;
}

/* The finding lines of the text summary: "  KIND  PATH: TEXT", split at the path. */
struct summary_finding {
	// The file is relative to the folder given to findings_of: "lot/readme.txt" is kept as
	// "readme.txt", the form the manifest uses.
	std::string kind, file, text;
};

// Reads only the indented block under the "findings: " line and stops at the first line that is
// not indented. Every indented line must hold a path under dir, so this suits summaries short
// enough to end without a count of unlisted findings.
std::vector<summary_finding> findings_of(const std::string &summary, const std::string &dir)
{
	std::vector<summary_finding> found;
	bool inside = false;
	for (const std::string &line : lines_of(summary)) {
		// rfind with position 0 can match only at the start of the line, so it serves as a
		// starts-with test here and in the tests below.
		if (line.rfind("findings: ", 0) == 0) {
			inside = true;
			continue;
		}
		if (!inside)
			continue;
		if (line.rfind("  ", 0) != 0)
			break;
		const size_t at = line.find(dir + "/");
		// The search starts at the path and takes the first ": " after it, so the text may hold
		// further colons, as in "awb: R/Gr 4.5000 ...". A file name containing ": " would be cut
		// short.
		const size_t colon = line.find(": ", at);
		// The kind is padded with spaces up to the path. In "  not a dump       lot/readme.txt: 10
		// bytes" it starts at 2 and its last letter is at 11, so its length is 11 - 1 = 10. The
		// path starts at 19 and the colon is at 33, so the file name is 33 - 19 - 3 - 1 = 10
		// characters from 23.
		found.push_back({ line.substr(2, line.find_last_not_of(' ', at - 1) - 1),
				  line.substr(at + dir.size() + 1, colon - at - dir.size() - 1),
				  line.substr(colon + 2) });
	}
	return found;
}

// The parameter is a module name. Each test gets its own fixture object and with it a new scratch
// folder, so lots of different modules or tests never mix.
class LotTest : public ::testing::TestWithParam<std::string>
{
protected:
	const ModuleFacts &facts() const { return facts_for(GetParam()); }

	// Writes the lot to "lot" in the scratch folder and returns the manifest that the program
	// prints on standard output. The fault share is passed as text so that it reaches the command
	// line exactly as written. The status check is an EXPECT because the ASSERT macros cannot be
	// used in a function that returns a value.
	json make_lot(unsigned count, unsigned seed, const char *faults)
	{
		const CamhostResult r =
			run_camhost({ "image", GetParam(), "--lot", std::to_string(count), "--seed",
				      std::to_string(seed), "--faults", faults, "-o", "lot" },
				    scratch_.path());
		EXPECT_EQ(r.status, 0) << r.err;
		return json::parse(r.out);
	}

	// Working directory of the runs, which is why the arguments and the reported paths are
	// relative, such as "lot/readme.txt".
	ScratchFolder scratch_;
};

// Builds the expected findings from the manifest, compares them with the summary, then holds the
// JSONL, the block table, the statistics and the CSV to the same facts. The steps build on each
// other: the set of invalid files and the parsed records are used again further down.
TEST_P(LotTest, PlantedFaultsAreFoundAndNothingElse)
{
	const unsigned kCount = 150;
	const json manifest = make_lot(kCount, 11, "0.12");
	// Written after the generator has finished, so it is not in the manifest: the lot has 150
	// dumps but 151 files.
	write_file(scratch_.file("lot/readme.txt"), std::string("not a dump"));
	ASSERT_EQ(manifest["files"].size(), kCount);
	// A share of 0.12 of 150 dumps is 18; requiring at least 8 faults keeps the comparisons below
	// from passing on a nearly empty list.
	ASSERT_GE(manifest["planted"].size(), 8u) << manifest["planted"].dump();

	const CamhostResult r = run_camhost({ "lot", GetParam(), "lot", "--jobs", "1", "--jsonl",
					      "a.jsonl", "--csv", "a.csv" },
					    scratch_.path());
	ASSERT_EQ(r.status, 1) << r.err;
	EXPECT_EQ(r.err, "");

	/* What each planted fault must give, as the summary words it. */
	std::multiset<std::tuple<std::string, std::string, std::string>> expected;
	// Names of dumps with an empty or broken block. Out-of-range and duplicate dumps stay out of
	// it because they still count as valid.
	std::set<std::string> invalid;
	expected.insert({ "not a dump", "readme.txt",
			  std::string("10 bytes; a ") + facts().text + " image has " +
				  std::to_string(facts().image_bytes) });
	for (const json &p : manifest["planted"]) {
		const std::string file = p["file"], fault = p["fault"];
		const std::vector<uint8_t> image = read_file(scratch_.file("lot/" + file));
		ASSERT_EQ(image.size(), facts().image_bytes) << file;
		if (fault == "empty block" || fault == "broken checksum") {
			const Block &b = block_named(facts(), p["block"]);
			// Recomputed from the bytes on disk and not taken from the manifest. It is used only
			// for a broken checksum.
			const uint8_t right = checksum_of(image, b.first, b.last);
			char text[128];
			if (fault == "empty block") {
				EXPECT_TRUE(std::all_of(image.begin() + b.flag,
							image.begin() + b.checksum + 1,
							[](uint8_t v) { return v == 0; }))
					<< file;
				snprintf(text, sizeof(text),
					 "%s: empty (flag 0x00 at byte %zu, expected 0x01)", b.name,
					 b.flag);
			} else {
				EXPECT_EQ(image[b.flag], 1) << file;
				// The cast makes the sum wrap like the stored byte: for a right value of 0xff,
				// right + 1 is the int 256, but the byte holds 0x00.
				EXPECT_EQ(image[b.checksum], uint8_t(right + 1)) << file;
				snprintf(text, sizeof(text),
					 "%s: checksum mismatch (stored 0x%02x, expected 0x%02x)",
					 b.name, image[b.checksum], right);
			}
			expected.insert({ "invalid", file, text });
			invalid.insert(file);
		} else if (fault == "out of range") {
			/* 4.5 x 1024 at the AWB R/Gr offset. */
			const size_t at = facts().awb.r_over_gr;
			EXPECT_EQ(be16_at(image, at), 4608) << file;
			// One out-of-range value gives two findings, this warning and the outlier below, so
			// both must be in the multiset.
			expected.insert(
				{ "warning", file, "awb: R/Gr 4.5000 is outside 0.2 to 4.0" });
			expected.insert({ "outlier", file, "" });
		} else {
			// The last of the known faults, so a manifest with any other kind stops here instead
			// of passing unnoticed.
			ASSERT_EQ(fault, "duplicate");
			const std::string of = p["of"];
			EXPECT_EQ(image, read_file(scratch_.file("lot/" + of))) << file;
			// The finding is expected on the copy and not on the file it was copied from. It is
			// the copy's only expected finding, which holds as long as the source has no fault of
			// its own.
			expected.insert({ "duplicate", file, "" });
		}
	}

	std::multiset<std::tuple<std::string, std::string, std::string>> found;
	const std::string dir = "lot";
	for (const summary_finding &f : findings_of(r.out, dir)) {
		/* Outlier distances and hashes are checked below, not spelt out here. */
		if (f.kind == "outlier") {
			EXPECT_EQ(f.text.rfind("awb.r_over_gr 4.5 (median ", 0), 0u) << f.text;
			found.insert({ f.kind, f.file, "" });
		} else if (f.kind == "duplicate") {
			EXPECT_EQ(f.text.rfind("same content as lot/", 0), 0u) << f.text;
			found.insert({ f.kind, f.file, "" });
		} else {
			found.insert({ f.kind, f.file, f.text });
		}
	}
	EXPECT_EQ(found, expected) << r.out;

	// The readme counts as a file but as neither valid nor invalid. With 10 invalid dumps the line
	// reads 151 files, 150 dumps, 140 valid, 10 invalid, 1 not dumps.
	const size_t files = kCount + 1, valid = kCount - invalid.size();
	EXPECT_EQ(lines_of(r.out)[0],
		  "camhost lot " + GetParam() + " (" + facts().text +
			  "): " + std::to_string(files) + " files, " + std::to_string(kCount) +
			  " dumps, " + std::to_string(valid) + " valid, " +
			  std::to_string(invalid.size()) + " invalid, 1 not dumps");

	/* One JSON object per file, in path order, agreeing with the summary. */
	const std::vector<std::string> records = lines_of(std::string(
		reinterpret_cast<const char *>(read_file(scratch_.file("a.jsonl")).data()),
		read_file(scratch_.file("a.jsonl")).size()));
	ASSERT_EQ(records.size(), files);
	std::vector<std::string> paths;
	std::map<std::string, std::string> hashes;
	for (const std::string &line : records) {
		const json j = json::parse(line);
		const std::string path = j["path"];
		paths.push_back(path);
		// Drops the four characters of "lot/" so that the name matches the manifest's.
		const std::string name = path.substr(4);
		if (name == "readme.txt") {
			EXPECT_EQ(j["valid"], false);
			EXPECT_EQ(j["reason"], std::string("10 bytes; a ") + facts().text +
						       " image has " +
						       std::to_string(facts().image_bytes));
			// A file that is not a dump is left before the check and hash fields are read.
			continue;
		}
		EXPECT_EQ(j["valid"], invalid.count(name) == 0) << name;
		EXPECT_EQ(j["check"]["valid"], j["valid"]) << name;
		EXPECT_EQ(j["check"]["blocks"].size(), facts().blocks.size());
		hashes[name] = j["hash"];
	}
	EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));

	/* The block table: every planted empty or broken block, and nothing else. */
	std::map<std::string, std::array<size_t, 4>> blocks;
	// Four counts per block: valid, empty, checksum mismatch, and a last column that stays 0 in
	// this lot. Every block starts as valid in all dumps.
	for (const Block &b : facts().blocks)
		blocks[b.name] = { kCount, 0, 0, 0 };
	for (const json &p : manifest["planted"]) {
		if (p["fault"] != "empty block" && p["fault"] != "broken checksum")
			continue;
		std::array<size_t, 4> &c = blocks[p["block"]];
		// Each fault moves one dump from the valid count to another column, so a row keeps its
		// sum: 3 empty and 2 broken give 145, 3, 2, 0.
		c[0]--;
		c[p["fault"] == "empty block" ? 1 : 2]++;
	}
	for (const Block &b : facts().blocks) {
		const std::array<size_t, 4> &c = blocks[b.name];
		char line[128];
		// The newlines at both ends make the search match a whole line and not part of a longer
		// one.
		snprintf(line, sizeof(line), "\n  %-16s %6zu %6zu %13zu %9zu\n", b.name, c[0], c[1],
			 c[2], c[3]);
		EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
	}

	/* The statistics of R/Gr, recomputed from the JSONL records' valid AWB blocks. */
	std::vector<double> ratios;
	// Only valid blocks contribute, so the planted 4.5 is among the ratios, its block being valid,
	// while empty or broken AWB blocks are left out.
	for (const std::string &line : records) {
		const json j = json::parse(line);
		if (j.contains("check"))
			for (const json &b : j["check"]["blocks"])
				if (b["name"] == "awb" && b["status"] == "valid")
					ratios.push_back(b["values"]["r_over_gr"]["value"]);
	}
	std::sort(ratios.begin(), ratios.end());
	// Percentile by linear interpolation between neighbours; the ratios must be sorted and not
	// empty. With 150 ratios and p = 0.01 the rank is 1.49, so the result lies 0.49 of the way
	// from ratios[1] to ratios[2]. If the rank falls on the last element there is no neighbour,
	// and that element is returned.
	auto at = [&](double p) {
		const double rank = p * double(ratios.size() - 1);
		const size_t k = size_t(rank);
		return k + 1 < ratios.size()
			       ? ratios[k] + (ratios[k + 1] - ratios[k]) * (rank - double(k))
			       : ratios[k];
	};
	char stats[256];
	// Starts with a newline but ends with a space, so the line is matched from its start up to the
	// maximum and whatever follows is left open.
	snprintf(stats, sizeof(stats), "\n  %-24s %6zu %10.6g %10.6g %10.6g %10.6g %10.6g ",
		 "awb.r_over_gr", ratios.size(), ratios.front(), at(0.01), at(0.5), at(0.99),
		 ratios.back());
	EXPECT_NE(r.out.find(stats), std::string::npos) << stats << r.out;
	for (const json &p : manifest["planted"]) {
		if (p["fault"] == "duplicate") {
			EXPECT_EQ(hashes[p["file"]], hashes[p["of"]]);
		}
	}

	/* One CSV row per file; its valid column is the JSONL's. */
	const std::vector<uint8_t> csv_bytes = read_file(scratch_.file("a.csv"));
	const std::vector<std::string> rows =
		lines_of(std::string(csv_bytes.begin(), csv_bytes.end()));
	// One row more than the files, for the header: 152 here.
	ASSERT_EQ(rows.size(), files + 1);
	EXPECT_EQ(rows[0].rfind(
			  "path,valid,reason,bytes,hash,identity,warnings,library_differences,", 0),
		  0u);
	const std::vector<std::string> header = csv_fields(rows[0]);
	for (size_t i = 1; i < rows.size(); i++) {
		const std::vector<std::string> row = csv_fields(rows[i]);
		ASSERT_EQ(row.size(), header.size()) << rows[i];
		// Row 0 is the header, so row i belongs to record i - 1. This works only because both
		// outputs list the files in the same order.
		const json j = json::parse(records[i - 1]);
		EXPECT_EQ(row[0], j["path"]);
		EXPECT_EQ(row[1], j["valid"].get<bool>() ? "true" : "false");
		if (!j.contains("hash"))
			continue;
		EXPECT_EQ(row[4], j["hash"]);
		EXPECT_EQ(row[5], j["identity"]);
		/* The AWB ratio column holds the decoder's value when the block is valid. */
		const size_t r_gr = size_t(
			std::find(header.begin(), header.end(), "awb.r_over_gr") - header.begin());
		// find returns the end when the column is missing; stopping here keeps row[r_gr] within
		// the row.
		ASSERT_LT(r_gr, header.size());
		for (const json &b : j["check"]["blocks"]) {
			if (b["name"] == "awb") {
				// Compared as text, so the CSV must print the number with the same digits as the
				// JSON. A block that is not valid leaves the cell empty.
				EXPECT_EQ(row[r_gr],
					  b["status"] == "valid"
						  ? b["values"]["r_over_gr"]["value"].dump()
						  : std::string())
					<< rows[i];
			}
		}
	}

	/* Four jobs give the same files, byte for byte. */
	const CamhostResult r4 = run_camhost({ "lot", GetParam(), "lot", "--jobs", "4", "--jsonl",
					       "b.jsonl", "--csv", "b.csv" },
					     scratch_.path());
	EXPECT_EQ(r4.status, 1);
	EXPECT_EQ(r4.out, r.out);
	EXPECT_EQ(read_file(scratch_.file("b.jsonl")), read_file(scratch_.file("a.jsonl")));
	EXPECT_EQ(read_file(scratch_.file("b.csv")), read_file(scratch_.file("a.csv")));
}

// With a fault share of 0 the report must have no findings and exit with 0, which also shows that
// the generator's own scatter triggers no warning, outlier or duplicate.
TEST_P(LotTest, CleanLotPassesAndTheSameSeedWritesTheSameBytes)
{
	const json manifest = make_lot(60, 5, "0");
	EXPECT_TRUE(manifest["planted"].empty());
	const std::vector<uint8_t> first =
		read_file(scratch_.file("lot/" + manifest["files"][0].get<std::string>()));
	// Called directly and not through make_lot, which always writes to "lot"; both folders are
	// needed side by side for the comparison.
	ASSERT_EQ(run_camhost({ "image", GetParam(), "--lot", "60", "--seed", "5", "--faults", "0",
				"-o", "again" },
			      scratch_.path())
			  .status,
		  0);
	for (const json &f : manifest["files"])
		EXPECT_EQ(read_file(scratch_.file("lot/" + f.get<std::string>())),
			  read_file(scratch_.file("again/" + f.get<std::string>())));
	/* Every block is sealed as the documented checksum says. */
	for (const Block &b : facts().blocks) {
		EXPECT_EQ(first[b.flag], 1) << b.name;
		EXPECT_EQ(first[b.checksum], checksum_of(first, b.first, b.last)) << b.name;
	}
	const CamhostResult r = run_camhost({ "lot", GetParam(), "lot" }, scratch_.path());
	/* Built over a few days under the maker's id, as a real lot: no copies among them. */
	EXPECT_EQ(r.status, 0) << r.out;
	EXPECT_NE(r.out.find("\nfindings: 0, worst first\n"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("\nverdict: clean\n"), std::string::npos) << r.out;
}

TEST_P(LotTest, LibraryAgreesWithTheDecoderAndAPlantedDifferenceIsFound)
{
	const json manifest = make_lot(10, 3, "0.3");
	const std::string library = library_folder() + "/libmmcamera_" + GetParam() + "_eeprom.so";
	const CamhostResult r = run_camhost(
		{ "lot", GetParam(), "lot", "--with-library", "--jobs", "2" }, scratch_.path());
	// The share of 0.3 on ten dumps need not plant a fault in every module's lot, so the status
	// follows the manifest.
	EXPECT_EQ(r.status, manifest["planted"].empty() ? 0 : 1) << r.err;
	// Zero differences is required even when faults are planted: the library and the decoder have
	// to agree on damaged dumps too.
	EXPECT_NE(r.out.find("\ncross-check: 10 dumps through " + library + ", 0 differences\n"),
		  std::string::npos)
		<< r.out;

	/* The decoder's side altered: each dump with a valid block disagrees, with both values. */
	/* Without AF codes, the export file's first byte is the other altered field. */
	const bool af = facts().has_af;
	const ExportFile &e = facts().export_file;
	const std::string lsc_field = "lens_shading.table3.b[220]";
	for (const std::string &field :
	     { af ? std::string("af.macro_dac") : "export." + std::string(e.name), lsc_field }) {
		const bool lsc = field == lsc_field;
		// The block that holds the altered field. Only dumps in which this block is valid can show
		// the difference, so it decides which files are expected.
		const Block &b = lsc  ? block_named(facts(), "lsc")
				 : af ? block_named(facts(), "af")
				      : *block_holding(facts(), e.first);
		const CamhostResult altered =
			run_camhost({ "lot", GetParam(), "lot", "--with-library",
				      "--alter-decoder-field", field },
				    scratch_.path());
		EXPECT_EQ(altered.status, 1);
		std::multiset<std::pair<std::string, std::string>> expected, found;
		for (const json &f : manifest["files"]) {
			const std::vector<uint8_t> image =
				read_file(scratch_.file("lot/" + f.get<std::string>()));
			// A block counts as valid when its flag is 1 and its stored checksum matches; a dump
			// failing either gives no value to compare and no finding.
			if (image[b.flag] != 1 ||
			    image[b.checksum] != checksum_of(image, b.first, b.last))
				continue;
			char text[160];
			if (lsc) {
				/* Point 220 of the B channel: 8 bytes a point, B the fourth word. */
				const unsigned gain =
					be16_at(image, facts().lsc_grid + 8 * 220 + 6);
				snprintf(text, sizeof(text), "%s: library %u, decoder %u",
					 field.c_str(), gain, gain + 1);
			} else if (!af) {
				// The altered byte has its lowest bit flipped and is not raised by one: 0x40
				// becomes 0x41, and 0x41 becomes 0x40.
				snprintf(text, sizeof(text),
					 "%s: library byte 0 0x%02x, decoder byte 0 0x%02x",
					 field.c_str(), image[e.first], image[e.first] ^ 1);
			} else {
				/* A library may widen the OTP codes by its margins. */
				unsigned macro = be16_at(image, 70);
				// Adds the fixed margin and a share of the stroke, cuts the fraction and caps the
				// result at 1023. With infinity 200, macro 600, margin 20 and 0.125 per stroke
				// this is 20 + 50 + 600 = 670. The stroke is taken in signed arithmetic, so a
				// macro code below infinity gives a negative share and does not wrap.
				if (const std::optional<AfWidening> &w = facts().af_widening) {
					const int infinity = be16_at(image, 68);
					macro = std::min(1023u,
							 unsigned(w->margin +
								  double(int(macro) - infinity) *
									  w->per_stroke +
								  macro));
				}
				snprintf(text, sizeof(text), "%s: library %u, decoder %u",
					 field.c_str(), macro, macro + 1);
			}
			expected.insert({ f.get<std::string>(), text });
		}
		// The lot also has its planted faults, which are reported next to the differences, so only
		// this kind is kept.
		for (const summary_finding &f : findings_of(altered.out, "lot"))
			if (f.kind == "library differs")
				found.insert({ f.file, f.text });
		// Without this, a lot with no valid block of this kind would compare two empty sets and
		// pass.
		EXPECT_FALSE(expected.empty()) << field;
		EXPECT_EQ(found, expected) << field << "\n" << altered.out;
	}
}

INSTANTIATE_TEST_SUITE_P(Modules, LotTest, ::testing::ValuesIn(module_names()));

// Every case must exit with 2, apart from the 1 that stands for findings, and must print exactly
// the given message. All cases share one scratch folder, so the lot, the short file and the empty
// folder have to exist before the loop.
TEST(LotInput, BadInputIsStatusTwoWithTheReason)
{
	ScratchFolder scratch;
	ASSERT_EQ(run_camhost({ "image", "quarv_imx376_ofilm_front_ii", "--lot", "3", "-o", "lot" },
			      scratch.path())
			  .status,
		  0);
	write_file(scratch.file("short.bin"), std::vector<uint8_t>(100));
	struct Case {
		std::vector<std::string> args;
		std::string err;
	};
	const Case cases[] = {
		{ { "lot", "quarv_nothing", "lot" },
		  "camhost: MODULE: unknown module \"quarv_nothing\" (modules: " +
			  joined_module_names(", ") + ")\n" },
		{ { "lot", "quarv_imx376_ofilm_front_ii", "empty" },
		  "camhost: no dump found: the inputs hold no files\n" },
		{ { "lot", "quarv_imx376_ofilm_front_ii", "lot", "--glob", "*.img" },
		  "camhost: no dump found: the inputs hold no files matching --glob *.img\n" },
		{ { "lot", "quarv_imx376_ofilm_front_ii", "short.bin" },
		  "camhost: no dump found: none of the 1 files is a front image of "
		  "quarv_imx376_ofilm_front_ii\n" },
		{ { "lot", "quarv_imx376_ofilm_front_ii", "lot", "--jsonl", "nowhere/a.jsonl" },
		  "camhost: --jsonl: cannot write nowhere/a.jsonl: No such file or directory\n" },
		{ { "lot", "quarv_imx376_ofilm_front_ii", "lot", "--html", "nowhere/a.html" },
		  "camhost: --html: cannot write nowhere/a.html: No such file or directory\n" },
		{ { "image", "quarv_imx376_ofilm_front_ii", "--lot", "0", "-o", "none" },
		  "camhost: --lot: expected at least 1 dump\n" },
		{ { "image", "quarv_imx376_ofilm_front_ii", "--lot", "5", "--faults", "1.5", "-o",
		    "none" },
		  "camhost: --faults: expected a share from 0 to 1, found 1.500000\n" },
		{ { "image", "quarv_imx376_ofilm_front_ii", "--lot", "5", "--empty", "awb", "-o",
		    "none" },
		  "camhost: --lot scatters the built-in sample and plants its own faults: --from, "
		  "--empty, --break and --fix-checksums do not apply\n" },
		{ { "image", "quarv_imx376_ofilm_front_ii", "--seed", "5", "-o", "one.bin" },
		  "camhost: --seed, --faults and --force belong to --lot\n" },
		{ { "lot", "quarv_imx376_ofilm_front_ii", "lot", "--outlier-mad", "0" },
		  "camhost: --outlier-mad: expected a positive finite number, found 0\n" },
		{ { "lot", "quarv_imx376_ofilm_front_ii", "lot", "--outlier-mad", "inf" },
		  "camhost: --outlier-mad: expected a positive finite number, found inf\n" },
		{ { "lot", "quarv_imx376_ofilm_front_ii", "lot", "--outlier-mad", "nan" },
		  "camhost: --outlier-mad: expected a positive finite number, found nan\n" },
		{ { "lot", "quarv_imx376_ofilm_front_ii", "lot", "--jobs", "0" },
		  "camhost: --jobs: expected a number of jobs from 1 to 1024, found 0\n" },
		{ { "lot", "quarv_imx376_ofilm_front_ii", "lot", "--jobs", "-3" },
		  "camhost: --jobs: expected a number of jobs from 1 to 1024, found -3\n" },
	};
	// The folder must exist for its case to reach the message about inputs without files.
	std::filesystem::create_directory(scratch.file("empty"));
	for (const Case &c : cases) {
		const CamhostResult r = run_camhost(c.args, scratch.path());
		EXPECT_EQ(r.status, 2) << c.err;
		EXPECT_EQ(r.err, c.err);
	}
}

TEST(LotInput, FoldersAreWalkedAndOddFilesAreRows)
{
	ScratchFolder scratch;
	ASSERT_EQ(run_camhost({ "image", "quarv_imx486_sunny_iii", "--lot", "4", "--faults", "0",
				"-o", "lot/day1" },
			      scratch.path())
			  .status,
		  0);
	write_file(scratch.file("lot/notes.txt"), std::string("line end dump"));
	const CamhostResult all = run_camhost({ "lot", "quarv_imx486_sunny_iii", "lot",
						"missing.bin", "--jsonl", "a.jsonl" },
					      scratch.path());
	// A file that cannot be read is a finding, giving status 1, and not bad input as in the test
	// above.
	EXPECT_EQ(all.status, 1);
	const std::vector<uint8_t> bytes = read_file(scratch.file("a.jsonl"));
	const std::vector<std::string> records = lines_of(std::string(bytes.begin(), bytes.end()));
	// Four dumps, the notes and the missing file. In path order "lot/day1/" comes before
	// "lot/notes.txt", and "missing.bin" is last, so the odd files are records 4 and 5.
	ASSERT_EQ(records.size(), 6u);
	EXPECT_EQ(json::parse(records[0])["path"], "lot/day1/quarv_imx486_sunny_iii_00001.bin");
	// Comparing whole objects ignores the order of keys but fails on any additional field.
	EXPECT_EQ(
		json::parse(records[4]),
		json::parse(
			R"({"path":"lot/notes.txt","valid":false,"reason":"13 bytes; a rear main image has 7158"})"));
	EXPECT_EQ(
		json::parse(records[5]),
		json::parse(
			R"({"path":"missing.bin","valid":false,"reason":"cannot read: No such file or directory"})"));

	/* --glob picks the dumps out of the folder: a clean lot. */
	const CamhostResult dumps = run_camhost(
		{ "lot", "quarv_imx486_sunny_iii", "lot", "--glob", "*.bin" }, scratch.path());
	EXPECT_EQ(dumps.status, 0) << dumps.out;
	EXPECT_EQ(
		lines_of(dumps.out)[0],
		"camhost lot quarv_imx486_sunny_iii (rear main): 4 files, 4 dumps, 4 valid, 0 invalid, 0 not dumps");
}

/*
 * A lot with more findings than the text lists: 950 short files (named to
 * come after the dumps, so that the worst are not the first found), 25 of
 * 30 dumps with every block's checksum wrong, one of them also with R/Gr
 * 4.5 (a warning; its block not valid, so no value and no outlier), and a
 * copy of a broken dump. Five valid dumps are too few for outliers.
 */
TEST(LotFindings, PastTheCapTheWorstAreListedAndTheRestCountedByKind)
{
	const std::string module = "quarv_imx376_ofilm_front_ii";
	const ModuleFacts &facts = facts_for(module);
	ScratchFolder scratch;
	ASSERT_EQ(run_camhost({ "image", module, "--lot", "30", "--seed", "5", "--faults", "0",
				"-o", "lot" },
			      scratch.path())
			  .status,
		  0);
	const std::vector<std::string> generated = files_in(scratch.file("lot"));
	ASSERT_EQ(generated.size(), 30u);
	/* Every sixth dump stays valid. */
	for (size_t i = 0; i < generated.size(); i++) {
		// Leaves out 5, 11, 17, 23 and 29, so 25 of the 30 are broken, among them number 13.
		if (i % 6 == 5)
			continue;
		const std::string path = scratch.file("lot/" + generated[i]);
		std::vector<uint8_t> image = read_file(path);
		// Done before the checksums are computed, so each stored value is one above the sum of the
		// final bytes and cannot match by chance.
		if (i == 13) {
			image[70] = 4608 >> 8; /* 4.5 x 1024 at the AWB R/Gr offset */
			image[71] = 4608 & 0xff;
		}
		for (const Block &b : facts.blocks)
			image[b.checksum] = uint8_t(checksum_of(image, b.first, b.last) + 1);
		write_file(path, image);
	}
	write_file(scratch.file("lot/" + generated[0] + ".copy"),
		   read_file(scratch.file("lot/" + generated[0])));
	const std::string reason =
		"10 bytes; a front image has " + std::to_string(facts.image_bytes);
	std::vector<std::string> expected;
	// The zero-padded numbers 000 to 949 make the order of creation the same as path order, which
	// lets the expected lines be added as the files are written.
	for (int i = 0; i < 950; i++) {
		char name[32];
		snprintf(name, sizeof(name), "x_short_%03d.bin", i);
		write_file(scratch.file(std::string("lot/") + name), std::string("not a dump"));
		expected.push_back("  not a dump       lot/" + std::string(name) + ": " + reason);
	}
	/* The invalid blocks in path order, each dump's in block order, up to the 1000th line. */
	for (const std::string &name : files_in(scratch.file("lot"))) {
		const std::vector<uint8_t> image = read_file(scratch.file("lot/" + name));
		for (const Block &b : facts.blocks) {
			// The name is tested before the bytes, so a ten-byte file is never indexed at a
			// checksum offset. The 950 short files leave room for 50 lines: all four blocks of 12
			// dumps and two of the 13th.
			if (expected.size() == 1000 || name.rfind("x_", 0) == 0 ||
			    image[b.checksum] == checksum_of(image, b.first, b.last))
				continue;
			char line[160];
			snprintf(line, sizeof(line),
				 "  invalid          lot/%s: %s: checksum mismatch (stored 0x%02x, "
				 "expected 0x%02x)",
				 name.c_str(), b.name, image[b.checksum],
				 checksum_of(image, b.first, b.last));
			expected.push_back(line);
		}
	}
	ASSERT_EQ(expected.size(), 1000u);
	/* 26 broken dumps of four blocks: 104 invalid, 50 of them listed. */
	expected.push_back("  ... and 56 more: 54 invalid, 1 warning, 1 duplicate");

	const CamhostResult r =
		run_camhost({ "lot", module, "lot", "--html", "lot.html" }, scratch.path());
	EXPECT_EQ(r.status, 1) << r.err;
	EXPECT_EQ(r.err, "");
	const std::vector<std::string> lines = lines_of(r.out);
	ASSERT_GE(lines.size(), 2u);
	EXPECT_EQ(lines[0],
		  "camhost lot " + module +
			  " (front): 981 files, 31 dumps, 5 valid, 26 invalid, 950 not dumps");
	// 950 short files, 26 x 4 = 104 invalid blocks, one warning and one duplicate make 1056.
	EXPECT_EQ(lines[1], "findings: 1056, worst first");
	const std::vector<std::string> listed(
		lines.begin() + 2, lines.begin() + std::min<ptrdiff_t>(lines.size(), 1003));
	EXPECT_EQ(listed, expected);
	ASSERT_GT(lines.size(), 1003u);
	EXPECT_EQ(lines[1003].rfind("blocks ", 0), 0u) << lines[1003];
	EXPECT_EQ(lines.back(), "verdict: 1056 findings");

	/* The page lists fewer and counts the rest as the text does. */
	const std::vector<uint8_t> page = read_file(scratch.file("lot.html"));
	const std::string html(page.begin(), page.end());
	EXPECT_NE(html.find("; 1056 findings.</p>\n"), std::string::npos);
	// The page lists 1056 - 556 = 500 findings, all of them short files, so 450 of those remain in
	// its count together with everything of the other kinds.
	EXPECT_NE(html.find("</table>\n<p id=\"more-findings\">And 556 more: 450 not a dump, 104 "
			    "invalid, 1 warning, 1 duplicate; the text summary lists the first "
			    "1000.</p>\n<h2>Blocks</h2>"),
		  std::string::npos);
}

/* camhost with standard input from a file, the way a path list is piped in. */
CamhostResult run_camhost_with_input(const std::vector<std::string> &args, const std::string &cwd,
				     const std::string &input)
{
	// The emulator setting is a command split at "|", put in front of the program; empty parts are
	// dropped, so an empty setting runs the program directly.
	std::vector<std::string> words;
	std::stringstream emulator(CAMHOST_EMULATOR);
	for (std::string w; std::getline(emulator, w, '|');)
		if (!w.empty())
			words.push_back(w);
	words.push_back(CAMHOST_PATH);
	words.insert(words.end(), args.begin(), args.end());
	// Points into the strings of words, which must not change from here on. execvp needs the
	// closing null pointer.
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);
	const pid_t pid = fork();
	if (pid == 0) {
		// Opened before chdir, so a relative input path is resolved against the caller's directory
		// and not against cwd.
		const int in = open(input.c_str(), O_RDONLY);
		const int out =
			open((cwd + "/.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		const int err =
			open((cwd + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		// _exit ends the child without running the exit handlers or flushing the buffers it
		// inherited from the test process.
		if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0)
			_exit(127);
		dup2(in, STDIN_FILENO);
		dup2(out, STDOUT_FILENO);
		dup2(err, STDERR_FILENO);
		execvp(argv[0], argv.data());
		// Reached only when execvp fails, since on success it does not return.
		_exit(127);
	}
	int status = 0;
	// A failed fork, a failed wait or an end by a signal all give status -1, which no normal exit
	// can produce.
	if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
		return { -1, "", "" };
	// Read only after the child has ended, so the output is complete.
	const std::vector<uint8_t> out = read_file(cwd + "/.stdout"),
				   err = read_file(cwd + "/.stderr");
	return { WEXITSTATUS(status), std::string(out.begin(), out.end()),
		 std::string(err.begin(), err.end()) };
}

TEST(LotInput, PathsOnStandardInputIncludingAFolder)
{
	ScratchFolder scratch;
	ASSERT_EQ(run_camhost({ "image", "quarv_imx376_sunny_back_iii", "--lot", "3", "--faults",
				"0", "-o", "lot" },
			      scratch.path())
			  .status,
		  0);
	/* Listed twice, a folder and an empty line: each file once, the folder a row. */
	write_file(scratch.file("list.txt"),
		   std::string("lot/quarv_imx376_sunny_back_iii_00002.bin\n\nlot\n"
			       "lot/quarv_imx376_sunny_back_iii_00001.bin\n"
			       "lot/quarv_imx376_sunny_back_iii_00002.bin\n"));
	const CamhostResult r = run_camhost_with_input({ "lot", "quarv_imx376_sunny_back_iii", "-",
							 "--jsonl", "a.jsonl" },
						       scratch.path(), scratch.file("list.txt"));
	// The folder's row is a finding, so the status is 1 although both dumps are valid.
	EXPECT_EQ(r.status, 1) << r.err;
	const std::vector<uint8_t> bytes = read_file(scratch.file("a.jsonl"));
	const std::vector<std::string> records = lines_of(std::string(bytes.begin(), bytes.end()));
	// Five lines in the list give three records, sorted by path and not by position in the list. A
	// folder named on standard input is not walked, unlike one given as an argument: the third
	// dump, which the list does not name, is absent.
	ASSERT_EQ(records.size(), 3u);
	EXPECT_EQ(
		json::parse(records[0]),
		json::parse(
			R"({"path":"lot","valid":false,"reason":"cannot read: a folder, not a file"})"));
	EXPECT_EQ(json::parse(records[1])["path"], "lot/quarv_imx376_sunny_back_iii_00001.bin");
	EXPECT_EQ(json::parse(records[1])["valid"], true);
	EXPECT_EQ(json::parse(records[2])["path"], "lot/quarv_imx376_sunny_back_iii_00002.bin");
	EXPECT_EQ(lines_of(r.out)[0],
		  "camhost lot quarv_imx376_sunny_back_iii (rear auxiliary): 3 files, "
		  "2 dumps, 2 valid, 0 invalid, 1 not dumps");
}

} // namespace
} // namespace camtest
