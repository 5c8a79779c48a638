/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Readable text for the JSON reports of run, check and actuator; --json
 * prints the same reports as they are.
 */
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace camhost {

/* brief: without the power and read steps and the log lines, for a quick look. */
std::string run_text(const nlohmann::json &report, bool brief = false);
std::string check_text(const nlohmann::json &report);
std::string actuator_text(const nlohmann::json &report);

} // namespace camhost
