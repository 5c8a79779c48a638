/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The history's two doors in camhost: camhost lot ... --history URL records
 * the screened lot, and camhost history URL COMMAND answers questions
 * across lots (docs/camhost.md, "The lot history").
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace camhost {
class lot_sink;
}

namespace history {

struct lot_history_options {
	std::string url, lot_id, station;
	bool replace = false;
};

/*
 * What camhost lot hands its results to: writes them into the history that
 * --history names, each file as the lot screens it. None without
 * --history; input_error when the other history options come without it,
 * or this camhost has no engine.
 */
std::shared_ptr<camhost::lot_sink> lot_recorder(const CLI::App &lot,
						const lot_history_options &options,
						const std::vector<std::string> &inputs,
						const std::string &camhost_version);

struct query_options {
	std::string url, command, quantity, by = "lot", lot, html;
	bool json = false;
};

CLI::App *add_history_command(CLI::App &app, query_options &options);
int run_history_command(const query_options &options);

/* False in a camhost built without SQLite and libpq (the ARM build). */
bool engines_available();

} // namespace history
