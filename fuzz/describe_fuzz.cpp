// SPDX-License-Identifier: Apache-2.0
/*
 * libFuzzer target for camhost describe: the input, read as a dump of each
 * module kind (cut or padded with zeros to the kind's read size), must
 * come back byte for byte from its description, through the description's
 * text as camhost writes and reads it. A description the builder refuses,
 * or a byte that comes back different, is reported on stderr and ends the
 * process with abort().
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "camhost/describe/describe.h"
#include "camhost/image/image_builder.h"
#include "camhost/io/input_error.h"

namespace {

[[noreturn]] void finding(const camhost::module_desc &m, const std::string &what)
{
	fprintf(stderr, "==camcal-fuzz== describe round trip, %s: %s\n", m.name, what.c_str());
	abort();
}

void round_trip(const camhost::module_desc &m, const uint8_t *data, size_t size)
{
	std::vector<uint8_t> dump(m.layout->image_bytes, 0);
	std::copy_n(data, std::min(size, dump.size()), dump.begin());
	const std::string text = camhost::description_text(camhost::describe_image(m, dump));
	std::vector<uint8_t> rebuilt;
	try {
		rebuilt = camhost::build_image(m, camhost::parse_description(text, "description"));
	} catch (const camhost::input_error &e) {
		finding(m, std::string("the description is refused: ") + e.what());
	}
	if (rebuilt.size() != dump.size())
		finding(m, "rebuilt " + std::to_string(rebuilt.size()) + " bytes, expected " +
				   std::to_string(dump.size()));
	const auto [d, r] = std::mismatch(dump.begin(), dump.end(), rebuilt.begin());
	if (d != dump.end())
		finding(m, "byte " + std::to_string(d - dump.begin()) + " comes back as " +
				   std::to_string(*r) + ", the dump holds " + std::to_string(*d));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	/* the module that stands for each family: every module of a family shares its layout */
	for (const family_layout *layout : camhost::all_families())
		round_trip(camhost::family_module(*layout), data, size);
	return 0;
}
