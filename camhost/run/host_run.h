/* SPDX-License-Identifier: Apache-2.0 */
/*
 * camhost run: what the camera sensor host does with one EEPROM library
 * (host/: load it by file name, perform its descriptor's read map on an
 * EEPROM image, call its entry points in the host's order), traced and
 * reported step by step: the power sequences, the reads, the records
 * before and after, the side files, the log and the heatmaps.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/modules.h"
#include "frame/eeprom_lib_desc.h"
#include "host/read_map.h"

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
 * An EEPROM image in a file, of which only the bytes a read asks for are
 * read. Bytes already in memory (the built-in sample, a lot's dump) are a
 * sensor_host::memory_image.
 */
class file_image : public sensor_host::eeprom_image
{
public:
	explicit file_image(const std::string &path);

	uint64_t size() const override { return size_; }
	const std::string &name() const override { return name_; }

private:
	std::vector<uint8_t> read_inside(uint64_t address, uint32_t length) const override;

	std::string path_;
	std::string name_;
	uint64_t size_;
};

/* The steps of the host's read, as the report's "read" list shows them. */
class read_trace : public sensor_host::read_observer
{
public:
	explicit read_trace(nlohmann::json &trace) : trace_(trace) {}
	void map(uint32_t index, const eeprom_map_t &map) override;
	void write(const reg_setting_t &setting) override;
	void read(const reg_setting_t &setting) override;

private:
	nlohmann::json &trace_;
};

/* The report of one run; throws input_error on bad input. */
nlohmann::json run_module(const run_options &options);

/* logcat's threadtime form: "MM-DD HH:MM:SS.mmm  PID  TID P tag: text". */
std::string threadtime_line(long long realtime_ns, int pid, int tid, int priority,
			    const std::string &tag, const std::string &text);

} // namespace camhost
