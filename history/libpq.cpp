// SPDX-License-Identifier: Apache-2.0
#include "history/libpq.h"

#include <string>

#include <dlfcn.h>

#include "history/store.h"

namespace history {

namespace {

/* The soname libpq-dev links against (Debian's libpq5). */
constexpr char kLibpq[] = "libpq.so.5";

// The result of one load attempt, good or bad. Failure is held as text and not thrown, so that
// libpq() can keep it.
struct loaded_libpq {
	libpq_functions functions{};
	std::string failure; /* empty once every entry point is found */
};

// The pointer type is deduced from the member being filled, so the cast follows the type in
// libpq.h. Only the first missing name is kept in failure; later ones do not overwrite it.
template <typename Function>
void find(void *handle, const char *name, Function &f, std::string &failure)
{
	f = reinterpret_cast<Function>(dlsym(handle, name));
	if (!f && failure.empty())
		failure =
			"the PostgreSQL client library " + std::string(kLibpq) + " has no " + name;
}

loaded_libpq load()
{
	loaded_libpq l;
	/* Never closed: the stores may be used until camhost ends. */
	void *handle = dlopen(kLibpq, RTLD_NOW | RTLD_LOCAL);
	if (!handle) {
		// Read at once, as another dl call would replace the message, and it may be null.
		const char *why = dlerror();
		l.failure = std::string("cannot load the PostgreSQL client library: ") +
			    (why ? why : kLibpq);
		return l;
	}
	libpq_functions &f = l.functions;
	std::string &failure = l.failure;
	find(handle, "PQconnectdb", f.PQconnectdb, failure);
	find(handle, "PQstatus", f.PQstatus, failure);
	find(handle, "PQerrorMessage", f.PQerrorMessage, failure);
	find(handle, "PQfinish", f.PQfinish, failure);
	find(handle, "PQsetNoticeProcessor", f.PQsetNoticeProcessor, failure);
	find(handle, "PQexec", f.PQexec, failure);
	find(handle, "PQclear", f.PQclear, failure);
	find(handle, "PQresultStatus", f.PQresultStatus, failure);
	find(handle, "PQresultErrorMessage", f.PQresultErrorMessage, failure);
	find(handle, "PQsendQueryParams", f.PQsendQueryParams, failure);
	find(handle, "PQsetSingleRowMode", f.PQsetSingleRowMode, failure);
	find(handle, "PQgetResult", f.PQgetResult, failure);
	find(handle, "PQgetisnull", f.PQgetisnull, failure);
	find(handle, "PQgetvalue", f.PQgetvalue, failure);
	find(handle, "PQgetlength", f.PQgetlength, failure);
	find(handle, "PQtransactionStatus", f.PQtransactionStatus, failure);
	find(handle, "PQputCopyData", f.PQputCopyData, failure);
	find(handle, "PQputCopyEnd", f.PQputCopyEnd, failure);
	return l;
}

} // namespace

const libpq_functions &libpq()
{
	// C++ runs this once even when several threads arrive together. As load() returns its failure
	// and does not throw, a failed load is remembered as well: later calls throw the same message
	// without trying again.
	static const loaded_libpq l = load();
	if (!l.failure.empty())
		throw store_error(l.failure);
	return l.functions;
}

} // namespace history
