/* SPDX-License-Identifier: Apache-2.0 */
/*
 * What the camera sensor host does with one EEPROM library: load it by
 * file name, perform its descriptor's power steps and read map on an
 * EEPROM image, fill a control record and an actuator record, call the
 * descriptor's entry points and collect what came out.
 */
#pragma once

#include <cstdint>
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
	bool png_scale_shared = false; /* one colour scale per group of maps */
};

/*
 * The EEPROM image: a file, of which only the bytes a read asks for are
 * read, or bytes already in memory (the built-in sample, a lot's dump).
 */
class image_source
{
public:
	image_source(std::vector<uint8_t> bytes, std::string name);
	explicit image_source(const std::string &path);

	uint64_t size() const { return size_; }
	/* Throws input_error naming the image when it ends before address + length. */
	void require(uint64_t address, uint32_t length) const;
	std::vector<uint8_t> read(uint64_t address, uint32_t length) const;

private:
	std::string path_;
	std::string name_;
	uint64_t size_;
	std::vector<uint8_t> bytes_;
};

/*
 * Performs the descriptor's read maps on the image and returns what they
 * read, in order (the OTP buffer); each step is added to trace. Throws
 * input_error when the image is shorter than a read asks for.
 */
std::vector<uint8_t> perform_reads(const eeprom_lib_desc_t &desc, const image_source &image,
				   nlohmann::json &trace);

/* The report of one run; throws input_error on bad input. */
nlohmann::json run_module(const run_options &options);

/* logcat's threadtime form: "MM-DD HH:MM:SS.mmm  PID  TID P tag: text". */
std::string threadtime_line(long long realtime_ns, int pid, int tid, int priority,
			    const std::string &tag, const std::string &text);

} // namespace camhost
