/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The history's two doors in camhost: camhost lot ... --history URL records
 * the screened lot, and camhost history URL COMMAND answers questions
 * across lots (docs/camhost.md, "The lot history").
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace camhost {
struct lot_context;
}

namespace history {

struct lot_history_options {
	std::string url, lot_id, station;
	bool replace = false;
};

/*
 * What camhost lot calls with its results: writes them into the history
 * that --history names. Empty without --history; input_error when the
 * other history options come without it, or this camhost has no engine.
 */
std::function<void(const camhost::lot_context &)>
lot_recorder(const CLI::App &lot, const lot_history_options &options,
	     const std::vector<std::string> &inputs, const std::string &camhost_version);

struct query_options {
	std::string url, command, quantity, by = "lot", lot, html;
	bool json = false;
};

CLI::App *add_history_command(CLI::App &app, query_options &options);
int run_history_command(const query_options &options);

/* False in a camhost built without SQLite and libpq (the ARM build). */
bool engines_available();

} // namespace history
