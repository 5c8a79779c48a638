/* SPDX-License-Identifier: Apache-2.0 */
/* printf into a string, for the text reports of camhost lot. */
#pragma once

#include <string>

#include <fmt/printf.h>

namespace camhost {

/* As long as the text needs: a line is never cut. */
template <typename... Args> std::string format(const char *pattern, const Args &...args)
{
	return fmt::sprintf(pattern, args...);
}

} // namespace camhost
