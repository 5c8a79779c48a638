/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Bad input to a camhost command: an unknown module, a missing or short
 * file, malformed JSON, an unknown name. Reported as one line on stderr
 * with exit status 2.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace camhost {

class input_error : public std::runtime_error
{
public:
	explicit input_error(const std::string &what) : std::runtime_error(what) {}
};

inline constexpr int kExitBadInput = 2;

/* Standard output failed (a full disk, a closed pipe): not the input's fault. Exit status 3. */
class output_error : public std::runtime_error
{
public:
	explicit output_error(const std::string &what) : std::runtime_error(what) {}
};

inline constexpr int kExitOutputFailed = 3;

} // namespace camhost
