// SPDX-License-Identifier: Apache-2.0
#include "history/queries.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "camhost/lot/lot.h"
#include "camhost/lot/lot_report.h"
#include "camhost/io/printable.h"
#include "camhost/lot/lot_stats.h"

namespace history {

namespace {

/*
 * What every per-file query reads of a file and its lot, lot by lot: the
 * join order is written out (CROSS JOIN), since without statistics SQLite
 * would walk a hash index and fetch every file at random.
 */
constexpr char kFileLot[] = "SELECT l.name, l.station, l.screened_at, d.build_date";
// These pieces are joined into one statement, so the aliases l and d must stay the same in all of
// them, and a query may append its own columns between kFileLot and this.
constexpr char kLotFiles[] = " FROM lot l CROSS JOIN dump d";
constexpr char kSameLot[] = "d.lot_id = l.id";

// What decides the group of a file, whichever grouping is asked for.
struct file_place {
	std::string lot, station, screened_at, build_date;
};

// Reads four columns in the order of kFileLot, starting at first. A missing build date becomes an
// empty string, which day_of() treats as no date.
file_place place_of(const row &r, int first)
{
	return { r.text(first), r.text(first + 1), r.text(first + 2),
		 r.null(first + 3) ? std::string() : r.text(first + 3) };
}

// The name shown for a group. Day and week use the build date where there is a usable one,
// otherwise the day of screening, so one lot can be spread over several groups.
std::string key_of(const file_place &p, grouping by)
{
	switch (by) {
	case grouping::lot:
		return p.lot;
	case grouping::station:
		return p.station;
	case grouping::day:
		return day_of(p.build_date, p.screened_at);
	case grouping::week:
		return iso_week(day_of(p.build_date, p.screened_at));
	}
	return "";
}

/* Groups in order: lots as screened, days and weeks by date, stations by name. */
std::string order_of(const file_place &p, grouping by)
{
	// The lot name follows the time because two lots can share a time of screening: they stay
	// apart and in a fixed order. For the other groupings the key already sorts correctly as text,
	// weeks included, as their number has two digits.
	return by == grouping::lot ? p.screened_at + '\n' + p.lot : key_of(p, by);
}

/*
 * The group of each file. Files come lot by lot and mostly share their
 * lot's build date, so the last file's group is kept at hand.
 */
template <typename Group> class group_finder
{
public:
	explicit group_finder(grouping by) : by_(by) {}

	/* The group, and its key when it is new. */
	Group &of(const file_place &p)
	{
		// Lot and build date are enough to compare: station and time of screening belong to the
		// lot, so they cannot differ within it.
		if (last_ && p.lot == last_place_.lot && p.build_date == last_place_.build_date)
			return *last_;
		// The map is keyed by the sort order and not by the name shown, which is why the name is
		// stored in the group separately. Group needs a default constructor and a key member for
		// this.
		auto [at, added] = groups_.try_emplace(order_of(p, by_));
		if (added)
			at->second.key = key_of(p, by_);
		last_place_ = p;
		// The pointer stays valid as groups are added, since a std::map does not move its
		// elements.
		last_ = &at->second;
		return at->second;
	}

	/* In group order. */
	std::map<std::string, Group> &groups() { return groups_; }

private:
	grouping by_;
	std::map<std::string, Group> groups_;
	file_place last_place_;
	Group *last_ = nullptr;
};

struct value_group {
	std::string key;
	std::vector<std::vector<double>> values; /* per quantity asked for */
};

bool leap(int year)
{
	// 2000 is a leap year and 1900 is not.
	return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month)
{
	static constexpr int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
	// The month must be 1 to 12, as it indexes the table; parse_day() tests that before it calls
	// here.
	return kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0);
}

/* YYYY-MM-DD of a real calendar day. */
bool parse_day(const std::string &text, int &y, int &m, int &d)
{
	// The fixed length and the digit check below leave std::stoi nothing it could throw on, and
	// rule out signs and blanks that it would accept.
	if (text.size() != 10 || text[4] != '-' || text[7] != '-')
		return false;
	for (size_t i : { 0, 1, 2, 3, 5, 6, 8, 9 })
		if (text[i] < '0' || text[i] > '9')
			return false;
	y = std::stoi(text.substr(0, 4));
	m = std::stoi(text.substr(5, 2));
	d = std::stoi(text.substr(8, 2));
	// The month is tested before the length of the month is looked up. 2023-02-29 fails here,
	// 2024-02-29 passes.
	return m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m);
}

/* Days since 1970-01-01 (proleptic Gregorian). */
long days_from_civil(int y, int m, int d)
{
	// Counts years from March, so that the leap day falls at the end of the year and the lengths
	// of the months before it follow one formula.
	y -= m <= 2 ? 1 : 0;
	// Rounds down for negative years too, where plain division would round towards zero; yoe is
	// then 0 to 399.
	const long era = (y >= 0 ? y : y - 399) / 400;
	const long yoe = y - era * 400;
	// Days since 1 March: March gives 0, and January, the tenth month after it, gives (1530 + 2) /
	// 5 = 306.
	const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
	const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
	// An era is 400 years or 146097 days, and 719468 moves the zero to 1970-01-01. For 2000-03-01
	// era is 5 and the rest 0: 730485 - 719468 = 11017.
	return era * 146097 + doe - 719468;
}

int year_of(long days)
{
	// Dividing by the longest year gives a guess that is not too late for days after 1970, and the
	// first loop moves it up. Earlier days need the second loop: -1 starts at 1970 and steps back
	// to 1969.
	int y = int(1970 + days / 366);
	while (days_from_civil(y + 1, 1, 1) <= days)
		y++;
	while (days_from_civil(y, 1, 1) > days)
		y--;
	return y;
}

// For short pieces such as dates and counters; the result is cut at 255 characters.
std::string format(const char *fmt, auto... args)
{
	char text[256];
	snprintf(text, sizeof(text), fmt, args...);
	return text;
}

} // namespace

// The one place where the groupings are spelled: grouping_named() compares with it, and the
// outputs use it as key and column header.
const char *grouping_name(grouping by)
{
	switch (by) {
	case grouping::lot:
		return "lot";
	case grouping::day:
		return "day";
	case grouping::week:
		return "week";
	case grouping::station:
		return "station";
	}
	return "?";
}

grouping grouping_named(const std::string &name)
{
	for (grouping g : { grouping::lot, grouping::day, grouping::week, grouping::station })
		if (name == grouping_name(g))
			return g;
	throw store_error("--by " + name + ": expected lot, day, week or station");
}

// A build date that is not a real day, such as 2024-02-30, counts as missing. The fallback takes
// the first ten characters of the time of screening, its date part.
std::string day_of(const std::string &build_date, const std::string &screened_at)
{
	int y, m, d;
	return parse_day(build_date, y, m, d) ? build_date : screened_at.substr(0, 10);
}

// An ISO week belongs to the year that holds its Thursday. 2021-01-01 is a Friday, its week's
// Thursday is 2020-12-31, 365 days after 2020-01-01, so the result is 365 / 7 + 1: 2020-W53. A
// text that is not a day comes back unchanged.
std::string iso_week(const std::string &day)
{
	int y, m, d;
	if (!parse_day(day, y, m, d))
		return day;
	const long days = days_from_civil(y, m, d);
	// The 7 is added because % gives a negative remainder for days before 1970.
	const long weekday = ((days % 7) + 7 + 3) % 7; /* Monday 0: 1970-01-01 was a Thursday */
	const long thursday = days - weekday + 3;
	const int year = year_of(thursday);
	const long week = (thursday - days_from_civil(year, 1, 1)) / 7 + 1;
	return format("%04d-W%02ld", year, week);
}

std::vector<lot_row> list_lots(store &db)
{
	std::vector<lot_row> lots;
	// The same order as order_of() gives for lots, so this list and a trend by lot run alike.
	db.query("SELECT name, module, station, screened_at, files, passed, yield FROM lot "
		 "ORDER BY screened_at, name",
		 {}, [&](const row &r) {
			 lots.push_back({ r.text(0), r.text(1), r.text(2), r.text(3),
					  size_t(r.integer(4)), size_t(r.integer(5)), r.real(6) });
		 });
	return lots;
}

std::vector<duplicate_set> find_duplicates(store &db)
{
	// Each entry holds a kind and its condition. The kind is also the start of the column name
	// below, so it cannot be renamed freely.
	static const char *const kSets[][2] = {
		{ "content", "(d.calibration_hash, d.content_hash) IN (SELECT calibration_hash, "
			     "content_hash FROM dump WHERE content_hash IS NOT NULL GROUP BY "
			     "calibration_hash, content_hash HAVING COUNT(*) > 1)" },
		/* A calibration copied with a new identity: one calibration in several contents. */
		{ "calibration", "d.calibration_hash IN (SELECT calibration_hash FROM dump WHERE "
				 "calibration_hash IS NOT NULL GROUP BY calibration_hash HAVING "
				 "COUNT(DISTINCT content_hash) > 1)" },
	};
	std::vector<duplicate_set> sets;
	for (const auto &[kind, where] : kSets) {
		const std::string column = std::string("d.") + kind + "_hash";
		struct member {
			std::string order;
			duplicate_member m;
		};
		// Collects the members by hash first, since the rows arrive in no stated order.
		std::map<std::string, std::vector<member>> by_hash;
		db.query("SELECT " + column +
				 ", l.name, d.file, l.screened_at, d.seq FROM dump d "
				 "JOIN lot l ON l.id = d.lot_id WHERE " +
				 where,
			 {}, [&](const row &r) {
				 // A sort key as text: time of screening, lot, then place in the lot. The padding
				 // makes text order match number order, so file 9 comes before file 10.
				 by_hash[r.text(0)].push_back(
					 { r.text(3) + '\n' + r.text(1) + '\n' +
						   format("%012lld", (long long)r.integer(4)),
					   { r.text(1), r.text(2) } });
			 });
		std::vector<std::pair<std::string, duplicate_set>> ordered;
		for (auto &[hash, members] : by_hash) {
			std::sort(members.begin(), members.end(),
				  [](const member &a, const member &b) {
					  return a.order < b.order;
				  });
			duplicate_set s{ kind, hash, {}, 0 };
			// Counts distinct lots: two copies within one lot give two members but one lot.
			std::set<std::string> lots;
			for (const member &m : members) {
				s.members.push_back(m.m);
				lots.insert(m.m.lot);
			}
			s.lots = lots.size();
			// The set is filed under its earliest member, so sets come in order of first
			// appearance and not by hash. A hash enters the map together with a member, so
			// members[0] exists.
			ordered.push_back({ members[0].order, std::move(s) });
		}
		std::sort(ordered.begin(), ordered.end(),
			  [](const auto &a, const auto &b) { return a.first < b.first; });
		for (auto &o : ordered)
			sets.push_back(std::move(o.second));
	}
	return sets;
}

// The quantities are whatever columns the value table has besides its two keys, so the list
// follows the database and not the modules this camhost knows.
std::vector<std::string> quantity_names(store &db)
{
	std::vector<std::string> names = db.columns("dump_value");
	names.erase(
		std::remove_if(names.begin(), names.end(),
			       [](const std::string &n) { return n == "lot_id" || n == "seq"; }),
		names.end());
	return names;
}

// Reads all the quantities in one pass over the files, then builds a separate trend for each. The
// results come in the order asked for.
std::vector<trend_result> quantity_trends(store &db, const std::vector<std::string> &quantities,
					  grouping by)
{
	const std::vector<std::string> known = quantity_names(db);
	std::string columns;
	for (const std::string &q : quantities) {
		// A column name cannot be bound as a parameter, so it must match an existing column before
		// it goes into the statement. The message lists what there is to choose from.
		if (std::find(known.begin(), known.end(), q) == known.end()) {
			std::string list;
			for (const std::string &k : known)
				list += (list.empty() ? "" : ", ") + k;
			throw store_error("no quantity " + q + " in the history (quantities: " +
					  (list.empty() ? "none" : list) + ")");
		}
		/* A column of the history's own: known, so safe to name. */
		columns += ", v." + quoted(q);
	}
	/* Only days and weeks need the files' build dates: lots and stations read the values alone. */
	const bool dated = by == grouping::day || by == grouping::week;
	// Both forms return the same first four columns, with NULL in place of the build date in the
	// short one, so place_of() and the offset of 4 below serve both.
	const std::string sql =
		dated ? std::string(kFileLot) + columns + kLotFiles +
				" CROSS JOIN dump_value v WHERE " + kSameLot +
				" AND v.lot_id = d.lot_id AND v.seq = d.seq"
		      : "SELECT l.name, l.station, l.screened_at, NULL" + columns +
				" FROM lot l CROSS JOIN dump_value v WHERE v.lot_id = l.id";
	group_finder<value_group> groups(by);
	db.query(sql, {}, [&](const row &r) {
		value_group &g = groups.of(place_of(r, 0));
		// Gives a new group one list per quantity; for a group already seen it changes nothing.
		g.values.resize(quantities.size());
		// A file without a value for one quantity still counts for the others, so the groups'
		// counts can differ between quantities.
		for (size_t q = 0; q < quantities.size(); q++)
			if (!r.null(int(q + 4)))
				g.values[q].push_back(r.real(int(q + 4)));
	});

	std::vector<trend_result> trends;
	for (size_t q = 0; q < quantities.size(); q++) {
		trend_result t{ quantities[q], by, {}, {} };
		std::vector<double> medians;
		for (auto &[order, g] : groups.groups()) {
			if (g.values.size() <= q || g.values[q].empty())
				continue; /* no value of this quantity in the group */
			std::vector<double> &v = g.values[q];
			// Sorted for the percentiles, which are read from the ordered values.
			std::sort(v.begin(), v.end());
			trend_group tg{ g.key,
					v.size(),
					camhost::percentile(v, 0.5),
					camhost::percentile(v, 0.05),
					camhost::percentile(v, 0.95),
					{} };
			medians.push_back(tg.median);
			t.groups.push_back(std::move(tg));
			// Gives the memory back at once; clear() would keep it until all the trends are done.
			std::vector<double>().swap(v);
		}
		// Groups without a value were left out above, so the baseline and the runs of the control
		// rules count only groups that have one. medians and t.groups have the same length and
		// order, which lets the rules be copied back by index.
		t.control = western_electric(medians);
		for (size_t i = 0; i < t.groups.size(); i++)
			t.groups[i].rules = t.control.rules[i];
		trends.push_back(std::move(t));
	}
	return trends;
}

trend_result quantity_trend(store &db, const std::string &quantity, grouping by)
{
	return quantity_trends(db, { quantity }, by).front();
}

// Groups come from files, so a lot without files does not appear.
std::vector<yield_group> yield_by(store &db, grouping by)
{
	group_finder<yield_group> groups(by);
	db.query(std::string(kFileLot) + ", d.bin" + kLotFiles + " WHERE " + kSameLot, {},
		 [&](const row &r) {
			 yield_group &g = groups.of(place_of(r, 0));
			 g.files++;
			 g.passed += r.integer(4) == kBinPass ? 1 : 0;
		 });
	std::vector<yield_group> out;
	for (auto &[order, g] : groups.groups()) {
		// No division by zero: a group is created by its first file, so files is at least 1.
		g.yield = double(g.passed) / double(g.files);
		out.push_back(g);
	}
	return out;
}

std::string spreadsheet_cell(const std::string &text)
{
	return camhost::csv_text_field(text);
}

namespace {

/* The columns of an export before the blocks and quantities. */
constexpr const char *kFileColumns[] = { "file",      "bin",	      "bin_name",
					 "bytes",     "content_hash", "calibration_hash",
					 "module_id", "build_date",   "identity",
					 "failing" };
// Also the position of the first block column in an export; adding a file column moves the blocks
// and quantities along with it.
constexpr size_t kFileCells = std::size(kFileColumns);

/* The file's own cells; the failed tests joined into one cell. */
std::vector<std::string> file_cells(const row &r, size_t width)
{
	// Made as wide as the whole export, so fill_columns() can assign by position, and what it has
	// no value for stays an empty cell.
	std::vector<std::string> cells(width);
	cells[0] = spreadsheet_cell(r.text(0));
	cells[1] = std::to_string(r.integer(1));
	cells[2] = spreadsheet_cell(bin_name(int(r.integer(1))));
	cells[3] = std::to_string(r.integer(2));
	// Shifted by one, because the cell for the bin's name has no column in the query: content_hash
	// is column 3 and cell 4. A NULL leaves its cell empty.
	for (int c = 3; c <= 7; c++) /* hashes, module id, build date, identity */
		if (!r.null(c))
			cells[size_t(c + 1)] = spreadsheet_cell(r.text(c));
	std::string failing = r.text(8);
	// Keeps a record on one line: tests "a" and "b" become "a; b". The replacement holds no
	// newline, so the loop ends.
	for (size_t p; (p = failing.find('\n')) != std::string::npos;)
		failing.replace(p, 1, "; ");
	cells[9] = spreadsheet_cell(failing);
	return cells;
}

/* Fills cells first... of each file's row from the table's columns of these names that exist. */
void fill_columns(store &db, int64_t lot, const char *table, const std::vector<std::string> &names,
		  size_t first, bool numbers, std::vector<std::vector<std::string>> &rows)
{
	const std::vector<std::string> have = db.columns(table);
	// present and cell run in parallel: the columns to read and the cell each one goes to. A name
	// the table lacks is skipped, and its column stays empty in the export.
	std::vector<std::string> present;
	std::vector<size_t> cell;
	for (size_t i = 0; i < names.size(); i++)
		if (std::find(have.begin(), have.end(), names[i]) != have.end()) {
			present.push_back(names[i]);
			cell.push_back(first + i);
		}
	std::string sql = "SELECT seq";
	for (const std::string &n : present)
		sql += ", " + quoted(n);
	db.query(sql + " FROM " + table + " WHERE lot_id = $1", { lot }, [&](const row &r) {
		// seq is used as the row's index, so a lot's files must be numbered from 0 without gaps;
		// at() throws where a number has no row.
		std::vector<std::string> &cells = rows.at(size_t(r.integer(0)));
		// Column 0 is seq, so the values start at 1. Numbers go through the JSON writer for the
		// shortest text that reads back as the same value: 0.1 stays 0.1.
		for (size_t c = 0; c < present.size(); c++)
			if (!r.null(int(c + 1)))
				cells[cell[c]] = numbers ? nlohmann::json(r.real(int(c + 1))).dump()
							 : spreadsheet_cell(r.text(int(c + 1)));
	});
}

// Joins the cells as they are: quoting is done earlier, by spreadsheet_cell(), and must not be
// repeated here.
std::string csv_lines(const std::vector<std::string> &header,
		      const std::vector<std::vector<std::string>> &rows)
{
	std::string csv;
	for (const std::vector<std::string> &cells : rows) {
		for (size_t c = 0; c < cells.size(); c++)
			csv += (c ? "," : "") + cells[c];
		csv += "\n";
	}
	std::string head;
	for (const std::string &h : header)
		head += (head.empty() ? "" : ",") + h;
	return head + "\n" + csv;
}

} // namespace

// Builds the table in three steps, with the header deciding the layout: files first, which creates
// the rows, then blocks and quantities filled in by position.
std::string export_lot(store &db, const std::string &lot)
{
	// Stays -1 when no row comes back, which is how an unknown lot is noticed.
	int64_t id = -1;
	std::string module;
	db.query("SELECT id, module FROM lot WHERE name = $1", { lot }, [&](const row &r) {
		id = r.integer(0);
		module = r.text(1);
	});
	if (id < 0)
		throw store_error("no lot " + lot + " in the history");
	// The columns come from the module's layout, so a module this camhost does not know cannot be
	// exported even though its data is stored.
	const camhost::module_desc *m = camhost::find_module(module);
	if (!m)
		throw store_error("lot " + lot + " is of module " + module +
				  ", which this camhost does not know");

	/* Every column the module has, filled or not. */
	std::vector<std::string> header(std::begin(kFileColumns), std::end(kFileColumns)), blocks,
		quantities;
	for (const layout_block &b : m->layout->blocks)
		blocks.push_back(b.name);
	for (const camhost::lot_quantity &q : camhost::lot_quantities(*m->layout))
		quantities.push_back(q.name);
	// This order must agree with the offsets given to fill_columns(): with 3 blocks, the blocks
	// take cells 10 to 12 and the quantities start at 13.
	header.insert(header.end(), blocks.begin(), blocks.end());
	header.insert(header.end(), quantities.begin(), quantities.end());

	std::vector<std::vector<std::string>> rows;
	// ORDER BY seq puts each file at the index that fill_columns() looks it up by.
	db.query("SELECT file, bin, bytes, content_hash, calibration_hash, module_id, build_date, "
		 "identity, failing FROM dump WHERE lot_id = $1 ORDER BY seq",
		 { id }, [&](const row &r) { rows.push_back(file_cells(r, header.size())); });
	fill_columns(db, id, "dump_block", blocks, kFileCells, false, rows);
	fill_columns(db, id, "dump_value", quantities, kFileCells + blocks.size(), true, rows);
	return csv_lines(header, rows);
}

} // namespace history
