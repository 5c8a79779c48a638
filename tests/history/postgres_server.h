/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A PostgreSQL server of the test binary's own: initdb and postgres from
 * Debian's packages (/usr/lib/postgresql/15/bin) in a temporary folder,
 * listening on a Unix socket there and nowhere else, run as nobody when
 * the tests run as root. The server is the test process's child and gets
 * SIGQUIT when that process ends, however it ends.
 */
#pragma once

#include <string>

namespace camtest {

class PostgresServer
{
public:
	/* Fails the test (with the server's log) when the binaries are missing or it does not start. */
	PostgresServer();
	~PostgresServer();
	PostgresServer(const PostgresServer &) = delete;
	PostgresServer &operator=(const PostgresServer &) = delete;

	bool running() const { return pid_ > 0; }
	const std::string &problem() const { return problem_; }
	/* A connection URI to a new, empty database of that name. */
	std::string new_database(const std::string &name);
	/* The URI of a database; the password is accepted and ignored (trust). */
	std::string uri(const std::string &database, const std::string &password = "") const;

private:
	std::string dir_, problem_;
	int pid_ = -1;
};

/* Where Debian 12 puts the server's programs. */
inline constexpr char kPostgresBin[] = "/usr/lib/postgresql/15/bin";

} // namespace camtest
