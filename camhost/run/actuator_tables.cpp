// SPDX-License-Identifier: Apache-2.0
#include "camhost/run/actuator_tables.h"

#include <cstring>

#include "camhost/io/elf_check.h"
#include "camhost/io/input_error.h"
#include "host/library.h"

namespace camhost {

using nlohmann::json;

namespace {

/* The name field of width N at offset N holds name, NUL-terminated. */
bool names_match(const char *field, size_t width, const std::string &name)
{
	return name.size() < width && strncmp(field, name.c_str(), width) == 0;
}

std::string text_field(const char *field, size_t width)
{
	return std::string(field, strnlen(field, width));
}

json tuning_region(const region_params_t &r)
{
	return { { "step_bound", { r.step_bound[0], r.step_bound[1] } },
		 { "code_per_step", r.code_per_step },
		 { "qvalue", r.qvalue } };
}

} // namespace

actuator_driver_table_t widen_table(const actuator_driver_table64_t &narrow)
{
	actuator_driver_table_t wide{};
	memcpy(wide.vendor_name, narrow.vendor_name, sizeof(narrow.vendor_name));
	memcpy(wide.actuator_name, narrow.actuator_name, sizeof(narrow.actuator_name));
	wide.bus_address = narrow.bus_address;
	wide.option_a = narrow.option_a;
	wide.option_b = narrow.option_b;
	wide.option_c = narrow.option_c;
	wide.option_d = narrow.option_d;
	wide.option_e = narrow.option_e;
	wide.drive_rule_count = narrow.drive_rule_count;
	memcpy(wide.drive_rules, narrow.drive_rules, sizeof(narrow.drive_rules));
	wide.init_count = narrow.init_count;
	memcpy(wide.init_settings, narrow.init_settings, sizeof(narrow.init_settings));
	memcpy(wide.reserved_after_init, narrow.reserved_after_init,
	       sizeof(narrow.reserved_after_init));
	wide.tuning = narrow.tuning;
	return wide;
}

std::string actuator_library(const std::string &lib_dir, const std::string &name)
{
	if (name.empty() || name.find('/') != std::string::npos)
		throw input_error("bad actuator name \"" + name + "\"");
	return sensor_host::actuator_library_file(lib_dir, name);
}

loaded_actuator load_actuator(const std::string &lib_dir, const std::string &name)
{
	loaded_actuator a;
	a.name = name;
	a.library = actuator_library(lib_dir, name);
	const std::string problem = elf_load_problem(a.library);
	if (!problem.empty())
		throw input_error("cannot load actuator library " + a.library + ": " + problem);
	sensor_host::library lib(a.library);
	if (!lib.loaded())
		throw input_error("cannot load actuator library " + a.library + ": " + lib.error());
	lib.keep_loaded();
	const auto *bytes = static_cast<const char *>(
		host_input([&] { return sensor_host::open_actuator_table(lib); }));

	/* Nothing in a table marks its layout: find the name at offset 70 or 64. */
	a.table = std::make_unique<actuator_driver_table_t>();
	if (names_match(bytes + offsetof(actuator_driver_table_t, actuator_name), 70, name)) {
		a.name_field = 70;
		memcpy(a.table.get(), bytes, sizeof(actuator_driver_table_t));
	} else if (names_match(bytes + offsetof(actuator_driver_table64_t, actuator_name), 64,
			       name)) {
		a.name_field = 64;
		actuator_driver_table64_t narrow;
		memcpy(&narrow, bytes, sizeof(narrow));
		*a.table = widen_table(narrow);
	} else {
		throw input_error(
			a.library +
			": the table names neither at offset 70 nor at 64 the actuator \"" + name +
			"\"");
	}
	return a;
}

json describe_tuning(const actuator_tuning_t &t)
{
	json tuning = { { "initial_code", t.initial_code }, { "region_size", t.region_size } };
	if (t.region_size >= 1 && t.region_size <= kActuatorRegions)
		tuning["total_steps"] =
			static_cast<uint16_t>(t.region_params[t.region_size - 1].step_bound[0] -
					      t.region_params[0].step_bound[1]);
	else
		tuning["total_steps"] = nullptr;
	tuning["region0"] = tuning_region(t.region_params[0]);
	return tuning;
}

json describe_table(const actuator_driver_table_t &t)
{
	json table = {
		{ "vendor_name", text_field(t.vendor_name, sizeof(t.vendor_name)) },
		{ "actuator_name", text_field(t.actuator_name, sizeof(t.actuator_name)) },
		{ "bus_address", t.bus_address },
		{ "options", { t.option_a, t.option_b, t.option_c, t.option_d, t.option_e } },
		{ "drive_rule_count", t.drive_rule_count },
	};
	json rules = json::array();
	for (uint32_t i = 0; i < t.drive_rule_count && i < kDriveRulesRoom; i++) {
		const drive_rule_t &r = t.drive_rules[i];
		rules.push_back({ r.rule_a, r.rule_b, r.rule_c, r.rule_d });
	}
	table["drive_rules"] = rules;
	json init = json::array();
	for (uint32_t i = 0; i < t.init_count && i < kInitSettingsRoom; i++) {
		const reg_setting_t &s = t.init_settings[i];
		init.push_back({ { "address", s.address },
				 { "address_width", s.address_width },
				 { "value", s.value },
				 { "value_width", s.value_width },
				 { "operation", s.operation },
				 { "delay", s.delay } });
	}
	table["init_count"] = t.init_count;
	table["init_settings"] = init;

	const actuator_tuning_t &tu = t.tuning;
	json tuning = describe_tuning(tu);
	json lists = json::array();
	for (unsigned l = 0; l < kThresholdLists; l++) {
		json thresholds = json::array();
		for (unsigned k = 0; k < tu.threshold_count[l] && k < kThresholdsPerList; k++)
			thresholds.push_back(tu.step_thresholds[l][k]);
		lists.push_back(thresholds);
	}
	tuning["step_thresholds"] = lists;
	json regions = json::array();
	for (unsigned r = 0; r < tu.region_size && r < kActuatorRegions; r++)
		regions.push_back(tuning_region(tu.region_params[r]));
	tuning["regions"] = regions;
	json moves = json::array();
	for (unsigned l = 0; l < kThresholdLists; l++)
		for (unsigned k = 0; k < kThresholdsPerList; k++)
			for (unsigned r = 0; r < kActuatorRegions; r++) {
				const move_param_t &m = tu.move_params[l][k][r];
				if (m.limit || m.period || m.control)
					moves.push_back({ { "list", l },
							  { "threshold", k },
							  { "region", r },
							  { "limit", m.limit },
							  { "period", m.period },
							  { "control", m.control } });
			}
	tuning["move_params"] = moves;
	table["tuning"] = tuning;
	return table;
}

} // namespace camhost
