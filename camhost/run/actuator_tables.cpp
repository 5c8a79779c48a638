// SPDX-License-Identifier: Apache-2.0
#include "camhost/run/actuator_tables.h"

#include <algorithm>
#include <cstring>

#include "camhost/io/elf_check.h"
#include "camhost/io/input_error.h"
#include "host/library.h"

namespace camhost {

using nlohmann::json;

namespace {

/* The two layouts differ only in their name fields: what follows them is the same. */
template <size_t N>
constexpr size_t kAfterNames = sizeof(actuator_driver_table_layout<N>) -
			       offsetof(actuator_driver_table_layout<N>, bus_address);
// copy_if_named copies everything from bus_address on in one block, whichever layout it reads.
// This stops the build if a changed member or its padding makes the two tails differ in size.
static_assert(kAfterNames<64> == kAfterNames<70>);

/* Copies the table at bytes in the layout of N-byte names, if its actuator_name holds name. */
template <size_t N>
bool copy_if_named(const char *bytes, const std::string &name, actuator_driver_table_t &to)
{
	using layout = actuator_driver_table_layout<N>;
	const char *field = bytes + offsetof(layout, actuator_name);
	// Comparing up to N bytes includes the terminating NUL, so "abc" does not match a field
	// holding "abcd". A name of N bytes or more could not be stored with its NUL and is refused
	// first.
	if (name.size() >= N || strncmp(field, name.c_str(), N) != 0)
		return false;
	memcpy(to.vendor_name, bytes + offsetof(layout, vendor_name), N);
	memcpy(to.actuator_name, field, N);
	// Runs from bus_address to the end of the table, across all the members after it, so it relies
	// on the destination having the same tail.
	memcpy(&to.bus_address, bytes + offsetof(layout, bus_address), kAfterNames<N>);
	return true;
}

std::string text_field(const char *field, size_t width)
{
	// strnlen bounds the read, since a name that fills its field has no NUL.
	return std::string(field, strnlen(field, width));
}

json tuning_region(const region_params_t &r)
{
	return { { "step_bound", { r.step_bound[0], r.step_bound[1] } },
		 { "code_per_step", r.code_per_step },
		 { "qvalue", r.qvalue } };
}

} // namespace

std::string actuator_library(const std::string &lib_dir, const std::string &name)
{
	// A slash would let the name point to another directory than lib_dir.
	if (name.empty() || name.find('/') != std::string::npos)
		throw input_error("bad actuator name \"" + name + "\"");
	const std::string library = sensor_host::actuator_library_file(lib_dir, name);
	const std::string problem = elf_load_problem(library);
	if (!problem.empty())
		throw input_error("cannot load actuator library " + library + ": " + problem);
	return library;
}

loaded_actuator load_actuator(const std::string &lib_dir, const std::string &name)
{
	// The library path is checked as part of this initialiser, so a bad name or file throws before
	// anything is loaded. name_field stays 0 until a layout matches.
	loaded_actuator a{ name, actuator_library(lib_dir, name), 0,
			   std::make_unique<actuator_driver_table_t>() };
	sensor_host::library lib(a.library);
	if (!lib.loaded())
		throw input_error("cannot load actuator library " + a.library + ": " + lib.error());
	lib.keep_loaded();
	const auto *bytes = static_cast<const char *>(
		host_input([&] { return sensor_host::open_actuator_table(lib); }));
	/* Nothing in a table marks its layout: find the name at offset 70 or 64. */
	if (copy_if_named<70>(bytes, name, *a.table))
		a.name_field = 70;
	else if (copy_if_named<64>(bytes, name, *a.table))
		a.name_field = 64;
	else
		throw input_error(
			a.library +
			": the table names neither at offset 70 nor at 64 the actuator \"" + name +
			"\"");
	return a;
}

json describe_tuning(const actuator_tuning_t &t)
{
	// region_size comes from the table and is used as an index below: 0 would index before the
	// array and a value above kActuatorRegions past it. Either gives a null total_steps.
	const bool regions_known = t.region_size >= 1 && t.region_size <= kActuatorRegions;
	// total_steps runs from the first region's step_bound[1] to the last region's step_bound[0]: 0
	// and 400 give 400. The cast keeps 16 bits, so a difference of -1 would appear as 65535.
	return { { "initial_code", t.initial_code },
		 { "region_size", t.region_size },
		 { "total_steps",
		   regions_known ? json(static_cast<uint16_t>(
					   t.region_params[t.region_size - 1].step_bound[0] -
					   t.region_params[0].step_bound[1]))
				 : json(nullptr) },
		 { "region0", tuning_region(t.region_params[0]) } };
}

json describe_table(const actuator_driver_table_t &t)
{
	json rules = json::array();
	// The loop stops at the array's room even if the table claims more. The unclamped count is
	// reported next to the list, so a mismatch stays visible.
	for (uint32_t i = 0; i < std::min(t.drive_rule_count, kDriveRulesRoom); i++) {
		const drive_rule_t &r = t.drive_rules[i];
		rules.push_back({ r.rule_a, r.rule_b, r.rule_c, r.rule_d });
	}
	json init = json::array();
	for (uint32_t i = 0; i < std::min(t.init_count, kInitSettingsRoom); i++) {
		const reg_setting_t &s = t.init_settings[i];
		init.push_back({ { "address", s.address },
				 { "address_width", s.address_width },
				 { "value", s.value },
				 { "value_width", s.value_width },
				 { "operation", s.operation },
				 { "delay", s.delay } });
	}
	const actuator_tuning_t &tu = t.tuning;
	json tuning = describe_tuning(tu);
	// The reference lets the list be filled in place. Adding further keys does not move it, since
	// a json object keeps its members in a std::map.
	json &lists = tuning["step_thresholds"] = json::array();
	for (unsigned l = 0; l < kThresholdLists; l++)
		lists.push_back(std::vector<uint16_t>(
			tu.step_thresholds[l],
			tu.step_thresholds[l] +
				std::min<unsigned>(tu.threshold_count[l], kThresholdsPerList)));
	json &regions = tuning["regions"] = json::array();
	// Clamped like the counts above; a region_size of 0 gives an empty list, while region0 is
	// still described.
	for (unsigned r = 0; r < std::min<unsigned>(tu.region_size, kActuatorRegions); r++)
		regions.push_back(tuning_region(tu.region_params[r]));
	json &moves = tuning["move_params"] = json::array();
	for (unsigned l = 0; l < kThresholdLists; l++)
		for (unsigned k = 0; k < kThresholdsPerList; k++)
			for (unsigned r = 0; r < kActuatorRegions; r++) {
				const move_param_t &m = tu.move_params[l][k][r];
				// Entries that are zero throughout are left out, so each one listed carries its
				// own list, threshold and region indices; its place in the array does not tell
				// them.
				if (m.limit || m.period || m.control)
					moves.push_back({ { "list", l },
							  { "threshold", k },
							  { "region", r },
							  { "limit", m.limit },
							  { "period", m.period },
							  { "control", m.control } });
			}
	return { { "vendor_name", text_field(t.vendor_name, sizeof(t.vendor_name)) },
		 { "actuator_name", text_field(t.actuator_name, sizeof(t.actuator_name)) },
		 { "bus_address", t.bus_address },
		 { "options", { t.option_a, t.option_b, t.option_c, t.option_d, t.option_e } },
		 { "drive_rule_count", t.drive_rule_count },
		 { "drive_rules", rules },
		 { "init_count", t.init_count },
		 { "init_settings", init },
		 { "tuning", tuning } };
}

} // namespace camhost
