// SPDX-License-Identifier: Apache-2.0
/*
 * The ARM camhost has no history engine: Debian's armel SQLite and libpq
 * would have to be unpacked for it, and the history is a workstation's
 * business, not the phone's. camhost lot --history and camhost history
 * refuse before they start (history/command.cpp).
 */
#include "history/command.h"
#include "history/store.h"

namespace history {

bool engines_available()
{
	return false;
}

std::unique_ptr<store> open_sqlite(const std::string &, access)
{
	throw store_error("no SQLite in this build");
}

std::unique_ptr<store> open_postgresql(const std::string &, access)
{
	throw store_error("no PostgreSQL in this build");
}

} // namespace history
