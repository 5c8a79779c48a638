// SPDX-License-Identifier: Apache-2.0
/*
 * How a camhost command that ended in an exception ends (camhost/io/input_error.h):
 * bad input is status 2 with its message, a failed standard output 3, and
 * anything else, whatever a library threw, camhost's own fault: status 4,
 * said as such, never passed off as bad input.
 */
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "camhost/image/image_builder.h"
#include "camhost/io/input_error.h"

namespace camtest {
namespace {

using camhost::failure_of;

// Gets the exception from the library itself, so that the table checks the wording nlohmann really
// produces. current_exception() shares ownership, which keeps the object alive after the handler
// ends, and catch (...) loses nothing of its dynamic type.
std::exception_ptr nlohmann_type_error()
{
	try {
		(void)nlohmann::json("text").get<int>();
	} catch (...) {
		return std::current_exception();
	}
	// Reached only if the conversion did not throw; the empty pointer then fails the test's
	// ASSERT_TRUE.
	return nullptr;
}

std::exception_ptr nlohmann_parse_error()
{
	try {
		// The input ends right after the brace, where a key or a closing brace could follow, hence
		// "column 2" and "object key" in the expected message.
		[[maybe_unused]] const nlohmann::json never = nlohmann::json::parse("{");
	} catch (...) {
		return std::current_exception();
	}
	return nullptr;
}

TEST(ExitStatus, BadInputIsTwoOutputThreeAndEverythingElseInternal)
{
	// Ends the status 4 messages only; those of status 2 and 3 are the exception's own text and a
	// newline. A std::string, so that + can join it to the literals.
	const std::string report = "; please report it with the command line\n";
	const struct {
		const char *what;
		// Holds any thrown type, even the int 42, which has no what() to quote and so gets a fixed
		// text.
		std::exception_ptr thrown;
		int status;
		// Compared whole, prefix and final newline included. For bad_alloc and filesystem_error
		// the what() part is worded by the standard library in use, so another one may need other
		// text here.
		std::string message;
	} cases[] = {
		{ "input_error",
		  std::make_exception_ptr(camhost::input_error("cannot read x.bin: gone")), 2,
		  "camhost: cannot read x.bin: gone\n" },
		{ "description_error, an input_error",
		  std::make_exception_ptr(camhost::description_error("d.json: awb: missing \"r\"")),
		  2, "camhost: d.json: awb: missing \"r\"\n" },
		{ "output_error",
		  std::make_exception_ptr(
			  camhost::output_error("cannot write to standard output: x")),
		  3, "camhost: cannot write to standard output: x\n" },
		{ "std::bad_alloc", std::make_exception_ptr(std::bad_alloc()), 4,
		  "camhost: internal error: std::bad_alloc" + report },
		{ "std::logic_error", std::make_exception_ptr(std::logic_error("no block crc")), 4,
		  "camhost: internal error: no block crc" + report },
		{ "std::out_of_range", std::make_exception_ptr(std::out_of_range("vector::at")), 4,
		  "camhost: internal error: vector::at" + report },
		/* A library's exception that was not turned into an input_error where it arose. */
		{ "nlohmann type_error", nlohmann_type_error(), 4,
		  "camhost: internal error: [json.exception.type_error.302] type must be number, but "
		  "is string" +
			  report },
		{ "nlohmann parse_error", nlohmann_parse_error(), 4,
		  "camhost: internal error: [json.exception.parse_error.101] parse error at line 1, "
		  "column 2: syntax error while parsing object key - unexpected end of input; "
		  "expected string literal" +
			  report },
		{ "std::filesystem_error",
		  std::make_exception_ptr(std::filesystem::filesystem_error(
			  "scratch", std::make_error_code(std::errc::permission_denied))),
		  4,
		  "camhost: internal error: filesystem error: scratch: Permission denied" +
			  report },
		{ "host_error, not turned into an input_error by the command",
		  std::make_exception_ptr(sensor_host::host_error("x.so has no y")), 4,
		  "camhost: internal error: x.so has no y" + report },
		{ "not a std::exception", std::make_exception_ptr(42), 4,
		  "camhost: internal error: an exception of unknown type" + report },
	};
	for (const auto &c : cases) {
		// Stops at an empty pointer, before failure_of is given one; the EXPECTs below let the
		// remaining rows run after a mismatch.
		ASSERT_TRUE(c.thrown) << c.what;
		const camhost::failure f = failure_of(c.thrown);
		EXPECT_EQ(f.status, c.status) << c.what;
		EXPECT_EQ(f.message, c.message) << c.what;
	}
}

} // namespace
} // namespace camtest
