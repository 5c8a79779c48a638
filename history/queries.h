/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The questions camhost history answers across lots. Day and week are those
 * of the module's build date (its identity); a file without an identity,
 * or whose date no calendar has, counts on the day it was screened (UTC).
 * Weeks are ISO 8601 weeks, 2019-W24.
 */
#pragma once

#include <string>
#include <vector>

#include "history/drift.h"
#include "history/store.h"

namespace history {

struct lot_row {
	std::string lot, module, station, screened_at;
	size_t dumps = 0, passed = 0;
	double yield = 0;
};

/* In the order they were screened. */
std::vector<lot_row> list_lots(store &db);

struct duplicate_member {
	std::string lot, file;
};

struct duplicate_set {
	std::string
		kind; /* "content", or "calibration": the same calibration, identity aside, in files whose contents differ */
	std::string hash;
	std::vector<duplicate_member> members; /* in screening order */
	size_t lots = 0;		       /* how many lots the members come from */
};

/* Content sets first, then calibration sets; each kind in the order of its first member. */
std::vector<duplicate_set> find_duplicates(store &db);

enum class grouping { lot, day, week, station };
const char *grouping_name(grouping by);
grouping grouping_named(const std::string &name); /* store_error for another word */

struct trend_group {
	std::string key;
	size_t count = 0;
	double median = 0, p5 = 0, p95 = 0;
	std::vector<int> rules; /* Western Electric rules the group's median completes */
};

struct trend_result {
	std::string quantity;
	grouping by = grouping::lot;
	std::vector<trend_group> groups;
	drift control;
};

/* store_error naming the known quantities when the history has none of that name. */
trend_result quantity_trend(store &db, const std::string &quantity, grouping by);
/* The same for several quantities, in one pass over the history (the report's charts). */
std::vector<trend_result> quantity_trends(store &db, const std::vector<std::string> &quantities,
					  grouping by);
std::vector<std::string> quantity_names(store &db);

struct yield_group {
	std::string key;
	size_t files = 0, passed = 0;
	double yield = 0;
};

std::vector<yield_group> yield_by(store &db, grouping by);

/* The lot's files as CSV; store_error when the history has no such lot. */
std::string export_lot(store &db, const std::string &lot);
/* A cell as a spreadsheet should take it: quoted as RFC 4180 wants, and a leading ' before = + - @ tab or CR. */
std::string spreadsheet_cell(const std::string &text);

/* The day a file counts on: its build date when it is a calendar date, else the screening day. */
std::string day_of(const std::string &build_date, const std::string &screened_at);
/* "2019-W24" for "2019-06-15". */
std::string iso_week(const std::string &day);

} // namespace history
