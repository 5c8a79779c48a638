// SPDX-License-Identifier: Apache-2.0
/*
 * camhost loads the PostgreSQL client library only when a history opens a
 * PostgreSQL store: a library that cannot be loaded, or that lacks an entry
 * point, is said with the history it was for.
 */
#include <filesystem>

#include "tests/history/history_kit.h"

namespace camtest {
namespace {

TEST(HistoryClientLibrary, OnlyAPostgresqlHistoryNeedsItAndAFaultyOneIsSaid)
{
	ScratchFolder scratch;
	const std::string not_elf = scratch.file("not_elf");
	std::filesystem::create_directory(not_elf);
	write_file(not_elf + "/libpq.so.5", std::string("not a library\n"));
	const std::string url = "postgresql:///h?host=" + scratch.path();
	const std::string said = "camhost: history " + url + ": ";
	struct client_case {
		const char *what;
		std::string library_dir;
		std::string err;
	};
	const client_case cases[] = {
		{ "not a shared library", not_elf,
		  said + "cannot load the PostgreSQL client library: " + not_elf +
			  "/libpq.so.5: file too short\n" },
		{ "no entry points", STUB_LIBPQ_DIR,
		  said + "the PostgreSQL client library libpq.so.5 has no PQconnectdb\n" },
	};
	for (const client_case &c : cases) {
		const CamhostResult r = run_program({ "env", "LD_LIBRARY_PATH=" + c.library_dir,
						      CAMHOST_PATH, "history", url, "lots" },
						    scratch.path());
		EXPECT_EQ(r.status, 2) << c.what;
		EXPECT_EQ(r.err, c.err) << c.what;
		EXPECT_EQ(r.out, "") << c.what;
	}
	/* Any other command, an SQLite history among them, does not load it at all. */
	const std::string history = scratch.file("no_such.db");
	const CamhostResult r = run_program({ "env", "LD_LIBRARY_PATH=" + not_elf, CAMHOST_PATH,
					      "history", history, "lots" },
					    scratch.path());
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, "camhost: history " + history + ": unable to open database file\n");
}

} // namespace
} // namespace camtest
