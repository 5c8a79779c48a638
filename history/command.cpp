// SPDX-License-Identifier: Apache-2.0
#include "history/command.h"

#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "camhost/io/file_io.h"
#include "camhost/io/input_error.h"
#include "camhost/lot/lot_report.h"
#include "camhost/lot/lot_stats.h"
#include "history/queries.h"
#include "history/report.h"
#include "history/writer.h"

namespace history {

using camhost::input_error;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr char kNoEngines[] =
	"this camhost is the ARM build, which has no history engine (SQLite and PostgreSQL "
	"are in the native camhost, build/host/bin/camhost)";

std::string host_name()
{
	char name[256] = {};
	if (gethostname(name, sizeof(name) - 1) != 0 || !name[0])
		return "unknown";
	return name;
}

std::string folder_name(const fs::path &folder)
{
	std::error_code ec;
	const fs::path whole = fs::weakly_canonical(fs::absolute(folder, ec), ec);
	return (ec ? folder : whole).filename().string();
}

/* The name of the first input folder; without one, of the folder holding the first file. */
std::string default_lot_id(const std::vector<std::string> &inputs, const camhost::lot_context &lot)
{
	for (const std::string &input : inputs) {
		std::error_code ec;
		if (input != "-" && fs::is_directory(input, ec))
			return folder_name(input);
	}
	return folder_name(fs::path(lot.dumps.at(0).path).parent_path().empty()
				   ? fs::path(".")
				   : fs::path(lot.dumps.at(0).path).parent_path());
}

/* File names need not be UTF-8: bytes that are not become U+FFFD. */
std::string json_text(const json &j)
{
	return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string fraction(double v)
{
	char text[32];
	snprintf(text, sizeof(text), "%.4f", v);
	return text;
}

/* Columns two spaces apart; numbers (right) aligned to the right; no trailing blanks. */
std::string aligned(const std::vector<std::string> &header,
		    const std::vector<std::vector<std::string>> &rows, const std::vector<bool> &right)
{
	std::vector<size_t> width(header.size());
	for (size_t c = 0; c < header.size(); c++) {
		width[c] = header[c].size();
		for (const auto &r : rows)
			width[c] = std::max(width[c], r[c].size());
	}
	std::string text;
	auto line = [&](const std::vector<std::string> &cells) {
		std::string l;
		for (size_t c = 0; c < cells.size(); c++) {
			const std::string pad(width[c] - cells[c].size(), ' ');
			l += (c ? "  " : "") + (right[c] ? pad + cells[c] : cells[c] + pad);
		}
		while (!l.empty() && l.back() == ' ')
			l.pop_back();
		text += l + "\n";
	};
	line(header);
	for (const auto &r : rows)
		line(r);
	return text;
}

std::string rules_text(const std::vector<int> &rules)
{
	std::string t;
	for (int r : rules)
		t += (t.empty() ? "" : ",") + std::to_string(r);
	return t;
}

std::string lots_output(store &db, bool as_json)
{
	const std::vector<lot_row> lots = list_lots(db);
	if (as_json) {
		json j = json::array();
		for (const lot_row &l : lots)
			j.push_back({ { "lot", l.lot }, { "module", l.module }, { "station", l.station },
				      { "screened_at", l.screened_at }, { "dumps", l.dumps },
				      { "passed", l.passed }, { "yield", l.yield } });
		return json_text(j);
	}
	std::vector<std::vector<std::string>> rows;
	for (const lot_row &l : lots)
		rows.push_back({ l.lot, l.module, l.station, l.screened_at, std::to_string(l.dumps),
				 fraction(l.yield) });
	return aligned({ "lot", "module", "station", "screened_at", "dumps", "yield" }, rows,
		       { false, false, false, false, true, true });
}

std::string duplicates_output(store &db, bool as_json)
{
	const std::vector<duplicate_set> sets = find_duplicates(db);
	if (as_json) {
		json j = json::array();
		for (const duplicate_set &s : sets) {
			json members = json::array();
			for (const duplicate_member &m : s.members)
				members.push_back({ { "lot", m.lot }, { "file", m.file } });
			j.push_back({ { "kind", s.kind }, { "hash", s.hash }, { "lots", s.lots },
				      { "members", members } });
		}
		return json_text(j);
	}
	std::vector<std::vector<std::string>> rows;
	for (size_t i = 0; i < sets.size(); i++)
		for (const duplicate_member &m : sets[i].members)
			rows.push_back({ std::to_string(i + 1), sets[i].kind, sets[i].hash, m.lot, m.file });
	return aligned({ "set", "kind", "hash", "lot", "file" }, rows,
		       { true, false, false, false, false });
}

std::string trend_output(store &db, const query_options &o)
{
	const trend_result t = quantity_trend(db, o.quantity, grouping_named(o.by));
	const std::string key = grouping_name(t.by);
	if (o.json) {
		json groups = json::array();
		for (const trend_group &g : t.groups)
			groups.push_back({ { key, g.key }, { "count", g.count }, { "median", g.median },
					   { "p5", g.p5 }, { "p95", g.p95 }, { "rules", g.rules } });
		const json j = { { "quantity", t.quantity },
				 { "by", key },
				 { "baseline_groups", t.control.baseline },
				 { "centre", t.control.centre },
				 { "sigma", t.control.sigma },
				 { "groups", groups } };
		return json_text(j);
	}
	std::string text = "trend of " + t.quantity + " by " + key + ": centre " +
			   camhost::number_text(t.control.centre) + ", sigma " +
			   camhost::number_text(t.control.sigma) + " from the first " +
			   std::to_string(t.control.baseline) + " groups\n";
	std::vector<std::vector<std::string>> rows;
	for (const trend_group &g : t.groups)
		rows.push_back({ g.key, std::to_string(g.count), camhost::number_text(g.median),
				 camhost::number_text(g.p5), camhost::number_text(g.p95),
				 rules_text(g.rules) });
	return text + aligned({ key, "count", "median", "p5", "p95", "rules" }, rows,
			      { false, true, true, true, true, false });
}

std::string yield_output(store &db, const query_options &o)
{
	const grouping by = grouping_named(o.by);
	const std::string key = grouping_name(by);
	const std::vector<yield_group> groups = yield_by(db, by);
	if (o.json) {
		json j = json::array();
		for (const yield_group &g : groups)
			j.push_back({ { key, g.key }, { "files", g.files }, { "passed", g.passed },
				      { "yield", g.yield } });
		return json_text(j);
	}
	std::vector<std::vector<std::string>> rows;
	for (const yield_group &g : groups)
		rows.push_back({ g.key, std::to_string(g.files), std::to_string(g.passed),
				 fraction(g.yield) });
	return aligned({ key, "files", "passed", "yield" }, rows, { false, true, true, true });
}

void check_arguments(const query_options &o)
{
	const bool trend = o.command == "trend";
	if (trend != !o.quantity.empty())
		throw input_error(trend ? "history trend: expected a QUANTITY"
					: "history " + o.command + ": takes no QUANTITY");
	if ((o.command == "export") != !o.lot.empty())
		throw input_error(o.lot.empty() ? "history export: expected --lot ID"
						: "--lot: belongs to history export");
	if ((o.command == "report") != !o.html.empty())
		throw input_error(o.html.empty() ? "history report: expected --html FILE"
						 : "--html: belongs to history report");
}

} // namespace

std::function<void(const camhost::lot_context &)>
lot_recorder(const CLI::App &lot, const lot_history_options &options,
	     const std::vector<std::string> &inputs, const std::string &camhost_version)
{
	if (!lot.count("--history")) {
		for (const char *o : { "--lot-id", "--station", "--replace" })
			if (lot.count(o))
				throw input_error(std::string(o) + ": needs --history URL");
		return {};
	}
	if (!engines_available())
		throw input_error("--history: " + std::string(kNoEngines));
	const history_url url = parse_url(options.url);
	const std::string screened_at = utc_now();
	return [=](const camhost::lot_context &results) {
		const lot_label label{ options.lot_id.empty() ? default_lot_id(inputs, results)
							      : options.lot_id,
				       options.station.empty() ? host_name() : options.station,
				       screened_at, camhost_version };
		const lot_record record = make_lot_record(results, label);
		write_outcome outcome;
		try {
			const std::unique_ptr<store> db = open_store(url, access::write);
			outcome = write_lot(*db, record, options.replace);
		} catch (const std::runtime_error &e) { /* store_error, lot_conflict */
			throw input_error("history " + url.shown + ": " + e.what());
		}
		const std::string counts = std::to_string(record.files) + " files, " +
					   std::to_string(record.passed) + " passed";
		switch (outcome) {
		case write_outcome::added:
			camhost::print_text("history: lot " + record.id + " recorded in " + url.shown +
					    ": " + counts + "\n");
			break;
		case write_outcome::replaced:
			camhost::print_text("history: lot " + record.id + " replaced in " + url.shown +
					    ": " + counts + "\n");
			break;
		case write_outcome::unchanged:
			camhost::print_text("history: lot " + record.id + " is already in " + url.shown +
					    " with the same contents; nothing added\n");
			break;
		}
	};
}

CLI::App *add_history_command(CLI::App &app, query_options &o)
{
	CLI::App *h = app.add_subcommand(
		"history", "Questions across the lots of a history: lots, duplicates, trend, yield, "
			   "export, report");
	h->add_option("URL", o.url, "sqlite:PATH, a PATH, or a postgresql:// connection URI")
		->required();
	h->add_option("COMMAND", o.command, "lots, duplicates, trend, yield, export or report")
		->required()
		->check(CLI::IsMember({ "lots", "duplicates", "trend", "yield", "export", "report" }));
	h->add_option("QUANTITY", o.quantity, "With trend: the quantity, as camhost lot names it");
	h->add_option("--by", o.by, "With trend and yield: lot (default), day, week or station")
		->check(CLI::IsMember({ "lot", "day", "week", "station" }));
	h->add_option("--lot", o.lot, "With export: the lot id");
	h->add_option("--html", o.html, "With report: the page to write");
	h->add_flag("--json", o.json, "JSON for scripts instead of text");
	return h;
}

int run_history_command(const query_options &o)
{
	check_arguments(o);
	if (!engines_available())
		throw input_error("history: " + std::string(kNoEngines));
	const history_url url = parse_url(o.url);
	std::string text;
	try {
		const std::unique_ptr<store> db = open_store(url, access::read);
		expect_schema(*db);
		if (o.command == "lots")
			text = lots_output(*db, o.json);
		else if (o.command == "duplicates")
			text = duplicates_output(*db, o.json);
		else if (o.command == "trend")
			text = trend_output(*db, o);
		else if (o.command == "yield")
			text = yield_output(*db, o);
		else if (o.command == "export")
			text = export_lot(*db, o.lot);
		else
			write_report(*db, o.html);
	} catch (const store_error &e) {
		throw input_error("history " + url.shown + ": " + e.what());
	}
	if (!text.empty())
		camhost::print_text(text);
	return 0;
}

} // namespace history
