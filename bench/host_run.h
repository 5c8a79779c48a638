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
#include "frame/eeprom_lib_desc.h"

namespace camhost {

struct run_options {
	const module_desc *module = nullptr;
	std::optional<std::string> image_file; /* none: the module's built-in sample */
	std::optional<std::string> actuator;   /* none: the module's own; "none": no actuator */
	std::vector<std::pair<std::string, std::string>> properties;
	std::string export_dir;
	std::string lib_dir;
	std::optional<std::string> png_dir;
};

/*
 * Performs the descriptor's read maps on the image and returns what they
 * read, in order (the OTP buffer); each step is added to trace. Throws
 * input_error when the image is shorter than a read asks for.
 */
std::vector<uint8_t> perform_reads(const eeprom_lib_desc_t &desc, const std::vector<uint8_t> &image,
				   const std::string &image_name, nlohmann::json &trace);

/* The report of one run; throws input_error on bad input. */
nlohmann::json run_module(const run_options &options);

/* logcat's threadtime form: "MM-DD HH:MM:SS.mmm  PID  TID P tag: text". */
std::string threadtime_line(long long realtime_ns, int pid, int tid, int priority,
			    const std::string &tag, const std::string &text);

} // namespace camhost
