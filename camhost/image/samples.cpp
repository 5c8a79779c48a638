// SPDX-License-Identifier: Apache-2.0
#include "camhost/image/samples.h"

#include <string>

#include "camhost/image/image_builder.h"
#include <nlohmann/json.hpp>

#include "camhost/io/input_error.h"

namespace camhost {

/* Generated from camhost/samples/<module>.json (see embed_samples.cmake). */
std::string_view embedded_sample(std::string_view module);

std::string_view sample_description(const module_desc &module)
{
	const std::string_view text = embedded_sample(module.name);
	// An empty text means the module has no embedded sample; stopping here keeps parse_description
	// from ever getting it.
	if (text.empty())
		throw input_error(std::string("no built-in sample for ") + module.name);
	return text;
}

std::vector<uint8_t> sample_image(const module_desc &module)
{
	// The name serves only parse_description's messages: the text is compiled in, so no file of
	// that name is opened.
	const std::string name = std::string("built-in sample ") + module.name + ".json";
	return build_image(module,
			   parse_description(std::string(sample_description(module)), name));
}

} // namespace camhost
