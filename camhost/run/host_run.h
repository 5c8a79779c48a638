/* SPDX-License-Identifier: Apache-2.0 */
/*
 * camhost run: what the camera sensor host does with one EEPROM library
 * (host/: load it by file name, perform its descriptor's read map on an
 * EEPROM image, call its entry points in the host's order), traced and
 * reported step by step: the power sequences, the reads, the records
 * before and after, the side files, the log and the heatmaps.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/modules.h"

namespace camhost {

struct run_options {
	const module_desc *module = nullptr;
	std::optional<std::string> image_file; /* none: the module's built-in sample */
	std::optional<std::string> actuator;   /* none: the module's own; "none": no actuator */
	std::vector<std::pair<std::string, std::string>> properties;
	std::string export_dir;
	std::string lib_dir;
	std::optional<std::string> png_dir;
	bool png_scale_shared = false; /* one colour scale per group of maps */
};

/* The report of one run; throws input_error on bad input. */
nlohmann::json run_module(const run_options &options);

} // namespace camhost
