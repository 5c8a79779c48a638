// SPDX-License-Identifier: Apache-2.0
/* The build with SQLite and libpq: the native camhost. */
#include "history/command.h"

namespace history {

bool engines_available()
{
	return true;
}

} // namespace history
