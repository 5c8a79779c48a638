/* SPDX-License-Identifier: Apache-2.0 */
/*
 * camhost describe: a dump to its description (FILE [-o desc.json]), or
 * the field by field difference of two dumps (--diff A B). Usage in
 * docs/camhost.md.
 */
#pragma once

#include <string>
#include <vector>

#include "model/modules.h"

namespace camhost {

struct describe_args {
	std::string file;
	std::string output; /* empty: standard output */
	std::vector<std::string> diff;
};

/* Exit status: 0 described, or no difference; 1 the dumps differ. Throws input_error. */
int command_describe(const module_desc &module, const describe_args &args);

} // namespace camhost
