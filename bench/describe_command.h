/* SPDX-License-Identifier: Apache-2.0 */
/*
 * camhost describe: a dump to its description (FILE [-o desc.json]), or
 * the field by field difference of two dumps (--diff A B). Usage in
 * docs/camhost.md.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/otp_layouts.h"

namespace camhost {

struct describe_args {
	std::string file;
	std::string output; /* empty: standard output */
	std::vector<std::string> diff;
};

/* camhost's own file reading and writing, so that both report alike. */
struct describe_io {
	std::vector<uint8_t> (*read)(const std::string &path);
	void (*write)(const std::string &path, const std::vector<uint8_t> &bytes);
};

/* Exit status: 0 described, or no difference; 1 the dumps differ. Throws input_error. */
int command_describe(const module_desc &module, const describe_args &args, const describe_io &io);

} // namespace camhost
