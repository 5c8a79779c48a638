// SPDX-License-Identifier: Apache-2.0
#include "tests/history/postgres_server.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libpq-fe.h>

namespace camtest {

namespace fs = std::filesystem;

namespace {

// Runs a private PostgreSQL server in a temporary folder for as long as a PostgresServer object
// lives. The constructor checks the programs, picks an account, runs initdb to its end, starts
// postgres and polls until it answers. A step that fails there leaves its reason in problem_ and
// no live pid_, and throws nothing, so callers look at running() first. The folder in dir_ is also
// the socket's address, which uri() and new_database() build on. The destructor stops the server
// before it deletes that folder.
constexpr char kSuperuser[] = "camcal";

/* The unprivileged account the server runs as when the tests are root. */
bool unprivileged_account(uid_t &uid, gid_t &gid)
{
	// initdb and postgres refuse to run as root, so only root needs another account; any other
	// user keeps its own and spawn() skips the switch.
	if (geteuid() != 0) {
		uid = geteuid();
		gid = getegid();
		return true;
	}
	const passwd *pw = getpwnam("nobody");
	if (!pw)
		return false;
	uid = pw->pw_uid;
	gid = pw->pw_gid;
	return true;
}

/* argv run as uid/gid in dir, output into log; with watch, the child dies with this process. */
pid_t spawn(const std::vector<std::string> &words, uid_t uid, gid_t gid, const std::string &dir,
	    const std::string &log, bool watch)
{
	// execv wants writable strings: argv points into this copy, which must stay alive and
	// unchanged until the exec.
	std::vector<std::string> copy = words;
	std::vector<char *> argv;
	for (std::string &w : copy)
		argv.push_back(w.data());
	argv.push_back(nullptr);
	// Taken before the fork, so the child can tell a parent that died before prctl took effect,
	// when no death signal would ever come.
	const pid_t parent = getpid();
	const pid_t pid = fork();
	if (pid != 0)
		return pid;
	// Opened while still privileged, and appended to because initdb and the server share one log.
	const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
	if (out < 0 || chdir(dir.c_str()) != 0)
		_exit(126);
	dup2(out, STDOUT_FILENO);
	dup2(out, STDERR_FILENO);
	// setuid comes last: once root is given up, the groups could no longer be changed.
	if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
		_exit(125);
	/* After setuid, which clears it: SIGQUIT is the server's immediate shutdown. */
	if (watch && (prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || getppid() != parent))
		_exit(124);
	execv(argv[0], argv.data());
	// _exit, not exit: the child must not run the parent's exit handlers or flush its copied stdio
	// buffers.
	_exit(127);
}

int wait_for(pid_t pid)
{
	int status = 0;
	// Death by a signal becomes -1, so success is only ever 0.
	if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

std::string slurp(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

PostgresServer::PostgresServer()
{
	const std::string bin = kPostgresBin;
	for (const char *program : { "initdb", "postgres" })
		if (access((bin + "/" + program).c_str(), X_OK) != 0) {
			problem_ = bin + "/" + program + " is missing (apt-get install postgresql)";
			return;
		}
	uid_t uid;
	gid_t gid;
	if (!unprivileged_account(uid, gid)) {
		problem_ = "no account nobody to run the server as";
		return;
	}
	/* Short: the socket path must fit in 107 bytes. */
	std::string pattern = "/tmp/camcal-pg-XXXXXX";
	if (!mkdtemp(pattern.data())) {
		problem_ = "cannot make a temporary folder";
		return;
	}
	// Set only once the folder exists, since the destructor deletes whatever dir_ names.
	dir_ = pattern;
	// mkdtemp makes the folder private to its owner, so nobody could not enter it otherwise.
	if (chown(dir_.c_str(), uid, gid) != 0) {
		problem_ = "cannot give " + dir_ + " to the server's account";
		return;
	}
	const std::string log = dir_ + "/server.log";
	const int init = wait_for(spawn({ bin + "/initdb", "-D", dir_ + "/data", "-U", kSuperuser,
					  "--auth=trust", "-E", "UTF8", "--locale=C", "--no-sync" },
					uid, gid, dir_, log, false));
	if (init != 0) {
		problem_ = "initdb failed:\n" + slurp(log);
		return;
	}
	/* Unix socket only; durability is not what these tests measure. */
	pid_ = spawn({ bin + "/postgres", "-D", dir_ + "/data", "-c", "listen_addresses=", "-c",
		       "unix_socket_directories=" + dir_, "-c", "fsync=off", "-c",
		       "synchronous_commit=off", "-c", "full_page_writes=off" },
		     uid, gid, dir_, log, true);
	const std::string ping = "host=" + dir_ + " user=" + kSuperuser + " dbname=postgres";
	// 300 tries with 100 ms between them: about 30 seconds before giving up.
	for (int i = 0; i < 300; i++) {
		if (PQping(ping.c_str()) == PQPING_OK)
			return;
		int status;
		// An early death ends the wait at once; the child is reaped here, so pid_ must not be
		// signalled or waited for again.
		if (waitpid(pid_, &status, WNOHANG) == pid_) {
			pid_ = -1;
			break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	}
	problem_ = "the server did not start:\n" + slurp(log);
	if (pid_ > 0) {
		kill(pid_, SIGQUIT);
		wait_for(pid_);
		pid_ = -1;
	}
}

PostgresServer::~PostgresServer()
{
	if (pid_ > 0) {
		// A fast shutdown drops open connections, so a client left connected cannot hold up the
		// wait.
		kill(pid_, SIGINT); /* fast shutdown */
		wait_for(pid_);
	}
	if (!dir_.empty()) {
		// The error_code form keeps a failed removal from throwing out of the destructor.
		std::error_code ignored;
		fs::remove_all(dir_, ignored);
	}
}

std::string PostgresServer::uri(const std::string &database, const std::string &password) const
{
	return std::string("postgresql://") + kSuperuser +
	       (password.empty() ? "" : ":" + password) + "@/" + database + "?host=" + dir_;
}

std::string PostgresServer::new_database(const std::string &name)
{
	PGconn *c =
		PQconnectdb(("host=" + dir_ + " user=" + kSuperuser + " dbname=postgres").c_str());
	// Copied out of libpq's memory and thrown only after PQfinish, so the connection is freed on
	// both paths.
	std::string failure;
	if (PQstatus(c) != CONNECTION_OK) {
		failure = PQerrorMessage(c);
	} else {
		PGresult *r = PQexec(c, ("CREATE DATABASE " + name).c_str());
		if (PQresultStatus(r) != PGRES_COMMAND_OK)
			failure = PQresultErrorMessage(r);
		PQclear(r);
	}
	PQfinish(c);
	if (!failure.empty())
		throw std::runtime_error("CREATE DATABASE " + name + ": " + failure);
	return uri(name);
}

} // namespace camtest
