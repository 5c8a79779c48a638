// SPDX-License-Identifier: Apache-2.0
/* The shared history cases (history_cases.cpp) on SQLite: a history file in the test's scratch folder. */
#include <sqlite3.h>

#include "tests/history/history_kit.h"

namespace camtest {

// Gives the shared history cases their SQLite side: where a fresh history lives, how to read and
// alter it behind camhost's back, and what a sound one looks like. URLs start with "sqlite:", and
// the helpers that take one cut those seven characters off to open the file directly. Reading goes
// through sqlite_rows on a read-only connection, changes through sqlite3_tweak; each call opens
// and closes its own connection.
std::string fresh_history(const std::string &, const ScratchFolder &scratch)
{
	return "sqlite:" + scratch.file("history.db");
}

std::vector<std::string> sqlite_rows(const std::string &path, const std::string &sql)
{
	sqlite3 *db = nullptr;
	std::vector<std::string> rows;
	// Read-only, so a missing file is not created; a failed open gives no rows, just like an empty
	// result.
	if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
		sqlite3_exec(
			db, sql.c_str(),
			[](void *out, int n, char **values, char **) {
				std::string row;
				// Columns are joined by a bar: 1, null and x become "1|NULL|x".
				for (int i = 0; i < n; i++)
					row += (i ? "|" : "") +
					       std::string(values[i] ? values[i] : "NULL");
				static_cast<std::vector<std::string> *>(out)->push_back(row);
				return 0;
			},
			&rows, nullptr);
	}
	// Also needed after a failed open, which can still leave a handle to free.
	sqlite3_close(db);
	return rows;
}

void sqlite3_tweak(const std::string &path, const std::string &sql)
{
	sqlite3 *db = nullptr;
	ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
	EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
		<< sqlite3_errmsg(db);
	sqlite3_close(db);
}

void expect_intact(const std::string &url)
{
	const std::string path = url.substr(7);
	EXPECT_EQ(sqlite_rows(path, "PRAGMA integrity_check"), std::vector<std::string>{ "ok" });
	EXPECT_EQ(sqlite_rows(path, "PRAGMA foreign_key_check"), std::vector<std::string>{});
	for (const std::string &sql : orphan_counts())
		EXPECT_EQ(sqlite_rows(path, sql), std::vector<std::string>{ "0" }) << sql;
}

std::vector<std::string> history_rows(const std::string &url, const std::string &sql)
{
	return sqlite_rows(url.substr(7), sql);
}

std::string refuse_files_from(const std::string &url, int seq)
{
	// With seq 3, rows numbered below 3 go in and the row numbered 3 aborts, so the failure comes
	// after part of the lot is written.
	sqlite3_tweak(url.substr(7),
		      "CREATE TRIGGER refuse_files BEFORE INSERT ON dump WHEN NEW.seq >= " +
			      std::to_string(seq) +
			      " BEGIN SELECT RAISE(ABORT, 'this file is refused'); END");
	return "this file is refused";
}

void set_back_to_version_1(const std::string &url)
{
	sqlite3_tweak(url.substr(7), "UPDATE schema_version SET version = 1");
}

std::vector<std::string> file_references(const std::string &url)
{
	return sqlite_rows(url.substr(7), "SELECT \"table\" || '(' || \"to\" || ')' FROM "
					  "pragma_foreign_key_list('dump')");
}

const std::vector<std::string> kVersion2FileReferences = { "lot(id)" };

std::pair<std::string, std::string> unopenable_history(const ScratchFolder &scratch)
{
	// SQLite creates a missing file but not a missing folder, so even a writer cannot open this
	// path.
	const std::string url = "sqlite:" + scratch.file("no-such-folder/history.db");
	return { url, "camhost: history " + url + ": unable to open database file\n" };
}

} // namespace camtest
