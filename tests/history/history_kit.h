/* SPDX-License-Identifier: Apache-2.0 */
/*
 * What the history tests share: generated lots screened into a history
 * (of the engine the test binary is for: sqlite_main.cpp or
 * postgres_main.cpp), camhost runs, and the expected values worked out
 * here from the dumps' bytes at the documented offsets
 * (tests/bench/module_facts.h), never from camhost's own tables.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/bench/camhost_runner.h"

namespace camtest {

inline constexpr char kModule[] = "quarv_imx486_ofilm_ii"; /* rear main */
inline constexpr size_t kRearImageBytes = 7158;
inline constexpr size_t kAwbRGr = 90; /* big-endian, / 1024 */
inline constexpr size_t kAwbFlag = 86, kAwbFirst = 87, kAwbLast = 101, kAwbChecksum = 102;
inline constexpr size_t kQuantities = 41; /* of a rear main lot */

/* Per binary: a new, empty history for the running test, and how to check one is intact. */
std::string fresh_history(const std::string &name, const ScratchFolder &scratch);
void expect_intact(const std::string &url);
/* Counts that are 0 in an intact history: files without their lot, blocks and values without their file, lots whose file count is off. */
std::vector<std::string> orphan_counts();
/* The rows of a query of one text column, through the engine's own client. */
std::vector<std::string> history_rows(const std::string &url, const std::string &sql);
/*
 * Makes the history's engine refuse every file row from seq on (a trigger
 * on dump); the engine's whole message for it, as camhost must print it
 * after "camhost: history URL: ".
 */
std::string refuse_files_from(const std::string &url, int seq);
/*
 * Version 1 histories: a file's row declared its reference to its lot.
 * set_back_to_version_1 makes a history of today's camhost one; the
 * references a version 2 history's file rows declare (PostgreSQL drops the
 * one of version 1, SQLite keeps it), as rows of the engine's own listing.
 */
void set_back_to_version_1(const std::string &url);
std::vector<std::string> file_references(const std::string &url);
extern const std::vector<std::string> kVersion2FileReferences;
/* A history that cannot be opened, and the whole error line camhost must print for it. */
std::pair<std::string, std::string> unopenable_history(const ScratchFolder &scratch);

struct LotFile {
	std::string path; /* as camhost lot lists it: LOT/NAME */
	std::vector<uint8_t> bytes;
};

struct LotInfo {
	std::string name, station;
	std::vector<LotFile> files; /* in path order */
	nlohmann::json manifest;
};

/* What the files say, worked out from their bytes. */
bool block_valid(const std::vector<uint8_t> &image, size_t flag, size_t first, size_t last,
		 size_t checksum);
bool dump_valid(const std::vector<uint8_t> &image);
/* 1 pass, 2 unreadable, 3 invalid block, 4 copy of an earlier file of the lot. */
int expected_bin(const LotInfo &lot, size_t index);
std::optional<double> r_over_gr(const std::vector<uint8_t> &image);
double closest_ranks(std::vector<double> values, double p);
std::string fnv_hex(const std::vector<uint8_t> &bytes);
void set_r_over_gr(std::vector<uint8_t> &image, uint16_t raw); /* checksum mended */

class HistoryTest : public ::testing::Test
{
protected:
	void SetUp() override;

	/* camhost image --lot into the scratch folder's NAME. */
	LotInfo make_lot(const std::string &name, uint64_t seed, unsigned count, double faults,
			 const std::string &station);
	/* Adds a file to a lot's folder (and to its list, in path order). */
	void add_file(LotInfo &lot, const std::string &name, const std::vector<uint8_t> &bytes);
	CamhostResult screen(const LotInfo &lot, const std::vector<std::string> &extra = {});
	CamhostResult query(const std::vector<std::string> &args);
	nlohmann::json query_json(const std::vector<std::string> &args);

	/*
	 * Three lots: A (40 dumps, planted faults, station s1); B (30 dumps,
	 * planted faults, a copy of a clean A dump and a text file, station
	 * s2); C (20 clean dumps and a clean A dump with a new identity, built
	 * 2019-12-30, station s1), screened in that order.
	 */
	void make_three_lots();

	ScratchFolder scratch_;
	std::string url_;
	std::vector<LotInfo> lots_;
};

std::vector<std::string> lines_of(const std::string &text);
std::string text_of(const std::string &path);

/* The native camhost started with extra environment entries, output discarded; its pid. */
pid_t spawn_camhost(const std::vector<std::string> &args, const std::vector<std::string> &env,
		    const std::string &cwd);

} // namespace camtest
