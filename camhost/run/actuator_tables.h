/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Actuator driver tables as the host takes them: loaded from
 * libactuator_<name>.so, copied into a writable record in the 70-byte
 * layout (a 64-byte one widened), and described.
 */
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "actuator/actuator_driver_table.h"

namespace camhost {

struct loaded_actuator {
	std::string name;
	std::string library;				/* path loaded */
	unsigned name_field;				/* 64 or 70: the layout the library uses */
	std::unique_ptr<actuator_driver_table_t> table; /* writable copy, 70-byte layout */
};

/* lib_dir/libactuator_<name>.so, which must be loadable; throws input_error on a name with a '/'. */
std::string actuator_library(const std::string &lib_dir, const std::string &name);

/*
 * Loads libactuator_<name>.so from lib_dir and copies its table. The
 * layout is the one whose actuator_name field holds name. Throws
 * input_error when the library, its entry point or the name is missing.
 * The library stays loaded for the life of the process.
 */
loaded_actuator load_actuator(const std::string &lib_dir, const std::string &name);

nlohmann::json describe_table(const actuator_driver_table_t &table);
/* The fields the AF adjustments read and write, and total_steps. */
nlohmann::json describe_tuning(const actuator_tuning_t &tuning);

} // namespace camhost
