/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The JSON description file of an image (docs/camhost.md, "Description
 * format"), both ways, and its JSON Schema: the one place where the typed
 * values of an image (model/image_values.h) meet JSON. Every key, field
 * and range comes from the family's description (<family>/layout.h): the
 * key and name of a field are its place in the file, its scale says
 * whether it is written as an integer (the year: stored + 2000) or a
 * number (a ratio: stored / 1024).
 */
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "camhost/io/input_error.h"
#include "model/image_values.h"
#include "model/modules.h"

namespace camhost {

/*
 * A fault in the description itself ("awb.r_over_gr: ..."); the caller adds
 * the name of the file it came from.
 */
class description_error : public input_error
{
public:
	using input_error::input_error;
};

/* Free text, bounded so that a description stays small (docs/camhost.md); checked in the parse. */
inline constexpr size_t kCommentBytes = 4096;

/* A stored value as the file writes it: the physical value, an integer unless the scale divides. */
nlohmann::ordered_json stored_json(const layout_field &f, int32_t stored);

/* The description of the values; comment may be empty. Keys keep the documented order. */
nlohmann::ordered_json description_json(const module_desc &module, const image_values &values,
					const std::string &comment = {});

/*
 * The values a description gives: fields it leaves out that may be left out
 * are 0, checksums it does not give are computed. Throws description_error
 * naming the JSON path ("lsc.r[3]").
 */
image_values description_values(const module_desc &module, const nlohmann::json &description);

/* The JSON Schema of every module's description file; the module key tells the family. */
nlohmann::ordered_json description_schema();

} // namespace camhost
