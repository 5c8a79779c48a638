/* SPDX-License-Identifier: Apache-2.0 */
/* printf into a string, for the text reports of camhost lot. */
#pragma once

#include <cstdio>
#include <string>

namespace camhost {

/* As long as the text needs: a line is never cut. */
inline std::string format(const char *fmt, auto... args)
{
	const int length = snprintf(nullptr, 0, fmt, args...);
	if (length <= 0)
		return "";
	std::string text(static_cast<size_t>(length) + 1, '\0');
	snprintf(text.data(), text.size(), fmt, args...);
	text.pop_back();
	return text;
}

} // namespace camhost
