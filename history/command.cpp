// SPDX-License-Identifier: Apache-2.0
#include "history/command.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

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

// Both entry points refuse with this text, each behind its own prefix: lot_recorder() says
// "--history: ", run_history_command() says "history: ".
constexpr char kNoEngines[] =
	"this camhost is the ARM build, which has no history engine (SQLite and PostgreSQL "
	"are in the native camhost, build/host/bin/camhost)";

// The station recorded when --station is not given; a failed call or an empty name gives
// "unknown", so the label is not left blank.
std::string host_name()
{
	// Zero-filled and passed one byte short: gethostname() need not terminate a name it had to
	// cut, and the last byte stays NUL whatever it writes.
	char name[256] = {};
	if (gethostname(name, sizeof(name) - 1) != 0 || !name[0])
		return "unknown";
	return name;
}

// Resolves the path before taking its last part, because "." or ".." has no useful name of its
// own: "." in /data/lot7 gives "lot7". When the path cannot be resolved, the last part is taken
// from the path as given.
std::string folder_name(const fs::path &folder)
{
	std::error_code ec;
	const fs::path whole = fs::weakly_canonical(fs::absolute(folder, ec), ec);
	return (ec ? folder : whole).filename().string();
}

/* The name of the first input folder; without one, of the folder holding the first file. */
std::string default_lot_id(const std::vector<std::string> &inputs, const std::string &first_file)
{
	// Order matters: with two folders given, the first names the lot. "-" is passed over even if a
	// folder of that name exists.
	for (const std::string &input : inputs) {
		std::error_code ec;
		if (input != "-" && fs::is_directory(input, ec))
			return folder_name(input);
	}
	// A bare file name such as "a.bin" has an empty parent path; it stands for the current folder,
	// which folder_name() then resolves to its real name.
	const fs::path folder = fs::path(first_file).parent_path();
	return folder_name(folder.empty() ? fs::path(".") : folder);
}

/* File names need not be UTF-8: bytes that are not become U+FFFD. */
std::string json_text(const json &j)
{
	return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Four fixed decimals, so that a column of yields lines up: 0.875 becomes "0.8750".
std::string fraction(double v)
{
	char text[32];
	snprintf(text, sizeof(text), "%.4f", v);
	return text;
}

/* Columns two spaces apart; numbers (right) aligned to the right; no trailing blanks. */
std::string aligned(const std::vector<std::string> &header,
		    const std::vector<std::vector<std::string>> &rows,
		    const std::vector<bool> &right)
{
	// Widths are counted in bytes. Rows need at least as many cells as the header, and right needs
	// an entry for each column, since both are indexed without a check.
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
			// Cannot go below zero: width[c] is the largest size in the column, header included,
			// so the widest cell gets an empty pad.
			const std::string pad(width[c] - cells[c].size(), ' ');
			l += (c ? "  " : "") + (right[c] ? pad + cells[c] : cells[c] + pad);
		}
		// A left-aligned last column, such as the rules of a trend, would otherwise end its lines
		// in padding.
		while (!l.empty() && l.back() == ' ')
			l.pop_back();
		text += l + "\n";
	};
	line(header);
	for (const auto &r : rows)
		line(r);
	return text;
}

// Joins with commas and no blanks: rules 1 and 4 give "1,4", and a group that completes no rule
// gives an empty cell.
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
		// Made an array from the start, so that a history without lots prints [] and not null. The
		// other JSON lists here begin the same way.
		json j = json::array();
		for (const lot_row &l : lots)
			j.push_back({ { "lot", l.lot },
				      { "module", l.module },
				      { "station", l.station },
				      { "screened_at", l.screened_at },
				      { "dumps", l.dumps },
				      { "passed", l.passed },
				      { "yield", l.yield } });
		return json_text(j);
	}
	std::vector<std::vector<std::string>> rows;
	for (const lot_row &l : lots)
		rows.push_back({ l.lot, l.module, l.station, l.screened_at, std::to_string(l.dumps),
				 fraction(l.yield) });
	return aligned({ "lot", "module", "station", "screened_at", "dumps", "yield" }, rows,
		       { false, false, false, false, true, true });
}

// The text form has one line per member, with the facts of its set repeated, so each line can be
// read or filtered alone; the JSON form nests the members in their set.
std::string duplicates_output(store &db, bool as_json)
{
	const std::vector<duplicate_set> sets = find_duplicates(db);
	if (as_json) {
		json j = json::array();
		for (const duplicate_set &s : sets) {
			json members = json::array();
			for (const duplicate_member &m : s.members)
				members.push_back({ { "lot", m.lot }, { "file", m.file } });
			j.push_back({ { "kind", s.kind },
				      { "hash", s.hash },
				      { "lots", s.lots },
				      { "members", members } });
		}
		return json_text(j);
	}
	std::vector<std::vector<std::string>> rows;
	// Sets are numbered from 1 in the order find_duplicates() returns them. The number belongs to
	// this output and is not stored, so it can change as lots are added.
	for (size_t i = 0; i < sets.size(); i++)
		for (const duplicate_member &m : sets[i].members)
			rows.push_back({ std::to_string(i + 1), sets[i].kind, sets[i].hash, m.lot,
					 m.file });
	return aligned({ "set", "kind", "hash", "lot", "file" }, rows,
		       { true, false, false, false, false });
}

std::string trend_output(store &db, const query_options &o)
{
	const trend_result t = quantity_trend(db, o.quantity, grouping_named(o.by));
	// The grouping's name does double duty, as the JSON key of the group and as the header of the
	// first column: by day, a group reads "day": "2024-05-01".
	const std::string key = grouping_name(t.by);
	if (o.json) {
		json groups = json::array();
		for (const trend_group &g : t.groups)
			groups.push_back({ { key, g.key },
					   { "count", g.count },
					   { "median", g.median },
					   { "p5", g.p5 },
					   { "p95", g.p95 },
					   { "rules", g.rules } });
		const json j = { { "quantity", t.quantity },
				 { "by", key },
				 { "baseline_groups", t.control.baseline },
				 { "centre", t.control.centre },
				 { "sigma", t.control.sigma },
				 { "groups", groups } };
		return json_text(j);
	}
	// The text table has no place for the control line, so the centre, sigma and size of the
	// baseline go in a sentence above it.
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
	// Turns the name into the enum and back, so the key printed is the spelling grouping_name()
	// knows; an unknown name throws a store_error before the query runs.
	const grouping by = grouping_named(o.by);
	const std::string key = grouping_name(by);
	const std::vector<yield_group> groups = yield_by(db, by);
	if (o.json) {
		json j = json::array();
		for (const yield_group &g : groups)
			j.push_back({ { key, g.key },
				      { "files", g.files },
				      { "passed", g.passed },
				      { "yield", g.yield } });
		return json_text(j);
	}
	std::vector<std::vector<std::string>> rows;
	for (const yield_group &g : groups)
		rows.push_back({ g.key, std::to_string(g.files), std::to_string(g.passed),
				 fraction(g.yield) });
	return aligned({ key, "files", "passed", "yield" }, rows, { false, true, true, true });
}

// Each option goes with exactly one command, and both directions are checked: missing where it is
// needed, and present where it has no meaning. Runs before a store is opened, so a mistyped
// command line costs no connection.
void check_arguments(const query_options &o)
{
	const bool trend = o.command == "trend";
	// Unequal means a mismatch. For "lots" with a quantity, trend is false and the quantity is
	// there, so the message is "takes no QUANTITY"; for "trend" without one it is "expected a
	// QUANTITY".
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

namespace {

/*
 * Files converted and waiting for the writer thread at most: when the history
 * falls this far behind, the lot's hand-over waits (its workers screen on).
 */
constexpr size_t kQueuedFiles = 2048;

/*
 * --history. The history is written by a thread of its own while the lot
 * screens: it opens the history and begins the lot's transaction when the
 * first file is screened (a writer waiting for another's lock waits while
 * the workers screen), writes each file as the lot hands it over (through
 * a bounded queue, in input order), and at the end the lot's counts and
 * the commit, while the lot's summary is being written. A history that
 * fails is kept quiet until the end, so that the lot's other outputs are
 * written first, as when the writing came after them.
 */
class history_sink : public camhost::lot_sink
{
public:
	// The URL is parsed and the time of screening taken here, before any file arrives. The thread
	// is not started yet, so a sink that gets no file leaves the history untouched.
	history_sink(const lot_history_options &options, const std::vector<std::string> &inputs,
		     const std::string &camhost_version)
		: options_(options), inputs_(inputs), url_(parse_url(options.url)),
		  screened_at_(utc_now()), camhost_version_(camhost_version)
	{}

	~history_sink() override
	{
		// Nothing to stop when no file came, or when lot() has already joined the thread.
		// Otherwise the thread must be joined here: destroying a joinable std::thread ends the
		// process.
		if (!writer_.joinable())
			return;
		{
			const std::lock_guard<std::mutex> guard(lock_);
			abandoned_ = true;
		}
		changed_.notify_all();
		writer_.join(); /* its lot_writer rolls the transaction back */
	}

	// Must come before the first dump(): begin() dereferences module_ and hands files_ to the
	// record builder.
	void start(const camhost::module_desc &module, size_t files) override
	{
		module_ = &module;
		files_ = files;
	}

	// Index 0 has to come first, because it creates the builder that the following calls use. The
	// record is built before the lock is taken, so the writer can empty the queue meanwhile.
	void dump(size_t index, const camhost::dump_summary &d) override
	{
		if (index == 0)
			begin(d);
		dump_record record = builder_->add(d);
		std::unique_lock<std::mutex> guard(lock_);
		// Waits while the queue is full, but a failure also ends the wait: a writer that has
		// failed takes nothing more out, and the lot would hang here.
		changed_.wait(guard,
			      [&] { return queue_.size() < kQueuedFiles || !failure_.empty(); });
		// Later files are dropped without a word; lot() reports the failure once the lot is
		// through.
		if (!failure_.empty())
			return;
		queue_.push_back(std::move(record));
		guard.unlock();
		changed_.notify_all();
	}

	// Closes the queue by setting final_, then waits for the writer to store what is left and
	// commit. Reports the result, or throws the failure kept so far.
	void lot(const camhost::lot_context &lot) override
	{
		{
			const std::lock_guard<std::mutex> guard(lock_);
			// Asked for again after the last file, so that it carries the final counts; the header
			// given to the thread in begin() was taken before any file was added.
			final_ = builder_->header();
		}
		changed_.notify_all();
		// After the join, failure_ and outcome_ can be read without the lock, as the thread that
		// wrote them has ended.
		writer_.join();
		if (!failure_.empty())
			throw input_error("history " + url_.shown + ": " + failure_);
		const lot_record &record = *final_;
		// Cross-checks the lot's own list against the files the builder counted. The commit has
		// already happened by now, so a mismatch is reported and not undone.
		if (record.files != lot.dumps.size())
			throw input_error("history " + url_.shown + ": the lot has " +
					  std::to_string(lot.dumps.size()) + " files, but " +
					  std::to_string(record.files) + " reached the history");
		const std::string counts = std::to_string(record.files) + " files, " +
					   std::to_string(record.passed) + " passed";
		switch (*outcome_) {
		case write_outcome::added:
			camhost::print_text("history: lot " + record.id + " recorded in " +
					    url_.shown + ": " + counts + "\n");
			break;
		case write_outcome::replaced:
			camhost::print_text("history: lot " + record.id + " replaced in " +
					    url_.shown + ": " + counts + "\n");
			break;
		case write_outcome::unchanged:
			camhost::print_text("history: lot " + record.id + " is already in " +
					    url_.shown +
					    " with the same contents; nothing added\n");
			break;
		}
	}

private:
	// Put off until the first file, because the default lot id may need that file's path. Options
	// given on the command line win over the defaults.
	void begin(const camhost::dump_summary &first)
	{
		const lot_label label{ options_.lot_id.empty() ? default_lot_id(inputs_, first.path)
							       : options_.lot_id,
				       options_.station.empty() ? host_name() : options_.station,
				       screened_at_, camhost_version_ };
		builder_.emplace(*module_, files_, label);
		// The thread gets its own copy of the header, since dump() goes on changing the builder
		// while the thread runs.
		writer_ = std::thread([this, header = builder_->header()] { write(header); });
	}

	/* The writer thread. */
	void write(const lot_record &header)
	{
		try {
			const std::unique_ptr<store> db = open_store(url_, access::write);
			// Declared after the store and so destroyed before it: on an early return or an
			// exception the rollback still has an open connection.
			lot_writer lot(*db, header, options_.replace);
			std::vector<dump_record> taken;
			for (;;) {
				std::unique_lock<std::mutex> guard(lock_);
				changed_.wait(guard, [&] {
					return !queue_.empty() || final_ || abandoned_;
				});
				if (abandoned_)
					return;
				/* lot() comes after every dump(): what is queued then is the rest. */
				const bool last = final_.has_value();
				// Takes the whole queue in one go, so the lock is held for a few moves and not for
				// the database writes. Up to kQueuedFiles records can be in hand here while as
				// many again are queued.
				taken.assign(std::make_move_iterator(queue_.begin()),
					     std::make_move_iterator(queue_.end()));
				queue_.clear();
				guard.unlock();
				// The queue is empty now; wakes a dump() that was waiting for room.
				changed_.notify_all();
				for (dump_record &d : taken)
					lot.add(std::move(d));
				if (last)
					break;
			}
			// Reached only through the break, with every queued file added. final_ is read without
			// the lock, as lot() sets it once and then waits for this thread.
			outcome_ = lot.finish(*final_);
		} catch (const std::exception &e) { /* store_error, lot_conflict */
			// An exception must not leave a thread's function, which would end the process, so its
			// text is kept for lot() to throw on the caller's side.
			const std::lock_guard<std::mutex> guard(lock_);
			failure_ = e.what();
		}
		// Wakes a dump() blocked on a full queue, which then sees the failure and returns.
		changed_.notify_all();
	}

	const lot_history_options options_;
	const std::vector<std::string> inputs_;
	const history_url url_;
	const std::string screened_at_, camhost_version_;
	const camhost::module_desc *module_ = nullptr;
	size_t files_ = 0;
	std::optional<lot_record_builder> builder_;

	/* Shared with the writer thread, under lock_. */
	std::mutex lock_;
	// Serves both directions, room in the queue and work for the writer; each waiter checks its
	// own condition again on waking.
	std::condition_variable changed_;
	std::deque<dump_record> queue_;
	std::optional<lot_record> final_; /* set by lot(): no more files */
	bool abandoned_ = false;	  /* the lot failed: roll back */
	std::string failure_;		  /* the writer's error */
	std::optional<write_outcome> outcome_;
	std::thread writer_;
};

} // namespace

// An empty pointer means that no history was asked for. The engine check comes before the sink is
// made, so the lot is refused before its files are screened.
std::shared_ptr<camhost::lot_sink> lot_recorder(const CLI::App &lot,
						const lot_history_options &options,
						const std::vector<std::string> &inputs,
						const std::string &camhost_version)
{
	if (!lot.count("--history")) {
		// Refused and not ignored: someone who gives --lot-id expects the lot to be recorded.
		// CLI11 throws on a name it does not know, so the lot command must have registered these
		// options.
		for (const char *o : { "--lot-id", "--station", "--replace" })
			if (lot.count(o))
				throw input_error(std::string(o) + ": needs --history URL");
		return {};
	}
	if (!engines_available())
		throw input_error("--history: " + std::string(kNoEngines));
	return std::make_shared<history_sink>(options, inputs, camhost_version);
}

// CLI11 keeps references to the fields of o and fills them while parsing, so o must live until the
// command line is parsed.
CLI::App *add_history_command(CLI::App &app, query_options &o)
{
	CLI::App *h = app.add_subcommand(
		"history",
		"Questions across the lots of a history: lots, duplicates, trend, yield, "
		"export, report");
	h->add_option("URL", o.url, "sqlite:PATH, a PATH, or a postgresql:// connection URI")
		->required();
	// Positionals are filled in the order they are added: URL, COMMAND, then QUANTITY. The list
	// must match the chain in run_history_command(), whose last branch takes whatever is left as
	// report.
	h->add_option("COMMAND", o.command, "lots, duplicates, trend, yield, export or report")
		->required()
		->check(CLI::IsMember(
			{ "lots", "duplicates", "trend", "yield", "export", "report" }));
	h->add_option("QUANTITY", o.quantity, "With trend: the quantity, as camhost lot names it");
	h->add_option("--by", o.by, "With trend and yield: lot (default), day, week or station")
		->check(CLI::IsMember({ "lot", "day", "week", "station" }));
	h->add_option("--lot", o.lot, "With export: the lot id");
	h->add_option("--html", o.html, "With report: the page to write");
	h->add_flag("--json", o.json, "JSON for scripts instead of text");
	return h;
}

// Questions are answered on a store opened for reading, and its schema is checked before any
// query. The answer is built as one string and printed after the store is closed, so a query that
// fails midway prints no partial table.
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
		// Puts the history's printable name in front of the store's message. An unknown quantity
		// or lot arrives here too, as the queries throw store_error for them.
		throw input_error("history " + url.shown + ": " + e.what());
	}
	// Empty after report, which writes its page to a file.
	if (!text.empty())
		camhost::print_text(text);
	return 0;
}

} // namespace history
