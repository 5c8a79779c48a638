// SPDX-License-Identifier: Apache-2.0
/*
 * The shared history cases (history_cases.cpp) on PostgreSQL: one server
 * for the whole binary (postgres_server.h), a database per test. Without
 * the server's programs the binary fails: CI must not pass by skipping.
 */
#include <cctype>
#include <cstdio>

#include <libpq-fe.h>

#include "tests/history/history_kit.h"
#include "tests/history/postgres_server.h"

namespace camtest {

namespace {
// Implements the history kit's engine-specific functions with libpq and runs the tests against one
// PostgreSQL server. The server object lives in main, which sets this pointer before any test
// runs; creating databases and building URIs go through it. Functions given a URL open their own
// connection and close it before returning.
PostgresServer *server = nullptr;

// Returns the first column only. A failed query is reported as a test failure and yields no rows.
std::vector<std::string> pg_rows(const std::string &uri, const std::string &sql)
{
	std::vector<std::string> rows;
	PGconn *c = PQconnectdb(uri.c_str());
	EXPECT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
	PGresult *r = PQexec(c, sql.c_str());
	EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQresultErrorMessage(r);
	for (int i = 0; i < PQntuples(r); i++)
		rows.push_back(PQgetvalue(r, i, 0));
	PQclear(r);
	PQfinish(c);
	return rows;
}
} // namespace

std::string fresh_history(const std::string &name, const ScratchFolder &)
{
	// The cast matters because tolower is undefined for negative char values. A test named
	// KeepsLots gets t_keepslots.
	std::string database = "t_";
	for (char c : name)
		database += char(std::tolower(static_cast<unsigned char>(c)));
	return server->new_database(database);
}

void expect_intact(const std::string &url)
{
	for (const std::string &sql : orphan_counts())
		EXPECT_EQ(pg_rows(url, sql), std::vector<std::string>{ "0" }) << sql;
}

std::vector<std::string> history_rows(const std::string &url, const std::string &sql)
{
	return pg_rows(url, sql);
}

std::string refuse_files_from(const std::string &url, int seq)
{
	PGconn *c = PQconnectdb(url.c_str());
	EXPECT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
	// PQexec runs both statements as one transaction and returns the result of the last, so a
	// failure in either shows in the status check.
	PGresult *r = PQexec(
		c, ("CREATE FUNCTION refuse_files() RETURNS trigger LANGUAGE plpgsql AS $$"
		    " BEGIN IF NEW.seq >= " +
		    std::to_string(seq) +
		    " THEN RAISE EXCEPTION 'this file is refused'; END IF; RETURN NEW; END $$;"
		    " CREATE TRIGGER refuse_files BEFORE INSERT ON dump FOR EACH ROW"
		    " EXECUTE FUNCTION refuse_files()")
			   .c_str());
	EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
	PQclear(r);
	PQfinish(c);
	return "ERROR:  this file is refused\nCONTEXT:  PL/pgSQL function refuse_files() line 1 at RAISE\n"
	       "COPY dump, line " +
	       std::to_string(seq % 256 + 1);
}

void set_back_to_version_1(const std::string &url)
{
	PGconn *c = PQconnectdb(url.c_str());
	EXPECT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
	// Adding the constraint checks the existing rows, so each dump row must already have its lot.
	PGresult *r = PQexec(c,
			     "ALTER TABLE dump ADD CONSTRAINT dump_lot_id_fkey FOREIGN KEY (lot_id)"
			     " REFERENCES lot (id); UPDATE schema_version SET version = 1");
	EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
	PQclear(r);
	PQfinish(c);
}

std::vector<std::string> file_references(const std::string &url)
{
	return pg_rows(url, "SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE"
			    " conrelid = 'dump'::regclass AND contype = 'f'");
}

// Empty because no foreign key is expected on dump. The header's extern declaration gives this
// const external linkage.
const std::vector<std::string> kVersion2FileReferences = {};

std::pair<std::string, std::string> unopenable_history(const ScratchFolder &)
{
	// The URL handed out carries the second argument, while the expected message shows the URI
	// without it.
	const std::string url = server->uri("no_such_history", "hunter2");
	const std::string shown = server->uri("no_such_history");
	// Skips the 6 characters of "?host=" and takes the rest as the socket folder, so host must be
	// the URI's last parameter.
	const std::string socket = shown.substr(shown.find("?host=") + 6) + "/.s.PGSQL.5432";
	return { url, "camhost: history " + shown + ": connection to server on socket \"" + socket +
			      "\" failed: FATAL:  database \"no_such_history\" does not exist\n" };
}

} // namespace camtest

int main(int argc, char **argv)
{
	::testing::InitGoogleTest(&argc, argv);
	camtest::PostgresServer pg;
	if (!pg.running()) {
		fprintf(stderr, "history_postgres_tests: no PostgreSQL server: %s\n",
			pg.problem().c_str());
		return 1;
	}
	camtest::server = &pg;
	return RUN_ALL_TESTS();
}
