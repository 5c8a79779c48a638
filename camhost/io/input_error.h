/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Bad input to a camhost command: an unknown module, a missing or short
 * file, malformed JSON, an unknown name. Reported as one line on stderr
 * with exit status 2. Where a library throws on bad input (CLI11 on the
 * command line, nlohmann-json on a user's file, the host side on a library
 * or an image), camhost turns that into an input_error where it calls the
 * library; any other exception is a fault of camhost itself, exit status 4.
 */
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "host/host_error.h"

namespace camhost {

class input_error : public std::runtime_error
{
public:
	explicit input_error(const std::string &what) : std::runtime_error(what) {}
};

inline constexpr int kExitBadInput = 2;

/*
 * f(), with what the host side refuses (host/host_error.h: a library that
 * does not load, an image shorter than its read map) as the command's bad
 * input: camhost hands the host side nothing but its user's files.
 */
template <typename F> decltype(auto) host_input(F &&f)
{
	try {
		return f();
	} catch (const sensor_host::host_error &e) {
		throw input_error(e.what());
	}
}

/* Standard output failed (a full disk, a closed pipe): not the input's fault. Exit status 3. */
class output_error : public std::runtime_error
{
public:
	explicit output_error(const std::string &what) : std::runtime_error(what) {}
};

inline constexpr int kExitOutputFailed = 3;

/* camhost's own fault (std::bad_alloc, a broken invariant, a library's surprise): exit status 4. */
inline constexpr int kExitInternal = 4;

/* How a command that ended in an exception ends: its exit status and its whole stderr line. */
struct failure {
	int status;
	std::string message;
};

inline failure failure_of(const std::exception_ptr &thrown)
{
	const std::string report = "; please report it with the command line\n";
	try {
		std::rethrow_exception(thrown);
	} catch (const input_error &e) {
		return { kExitBadInput, std::string("camhost: ") + e.what() + "\n" };
	} catch (const output_error &e) {
		return { kExitOutputFailed, std::string("camhost: ") + e.what() + "\n" };
	} catch (const std::exception &e) {
		return { kExitInternal,
			 std::string("camhost: internal error: ") + e.what() + report };
	} catch (...) {
		return { kExitInternal,
			 "camhost: internal error: an exception of unknown type" + report };
	}
}

} // namespace camhost
