/* SPDX-License-Identifier: Apache-2.0 */
/*
 * What the camera sensor host does with one EEPROM library: load it by
 * file name, perform its descriptor's power steps and read map on an
 * EEPROM image, fill a control record and an actuator record, call the
 * descriptor's entry points and collect what came out.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/otp_layouts.h"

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

/* logcat's threadtime form: "MM-DD HH:MM:SS.mmm  PID  TID P tag: text". */
std::string threadtime_line(long long realtime_ns, int pid, int tid, int priority,
			    const std::string &tag, const std::string &text);

} // namespace camhost
