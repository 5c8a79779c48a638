/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The schema (created and migrated by camhost, its version in the
 * schema_version table) and the writing of one lot, in one transaction:
 * a lot is in the history wholly or not at all.
 */
#pragma once

#include <stdexcept>
#include <vector>

#include "history/store.h"

namespace history {

inline constexpr int kSchemaVersion = 2;

/* Inside a write transaction: creates the tables or brings them up to kSchemaVersion. */
void ensure_schema(store &db);
/* For reading: store_error unless the history is one this camhost knows. */
void expect_schema(store &db);

/* The lot id is recorded with other contents and --replace was not given. */
class lot_conflict : public std::runtime_error
{
public:
	lot_conflict(const std::string &what, size_t recorded, size_t screened)
		: std::runtime_error(what), recorded(recorded), screened(screened)
	{}
	size_t recorded, screened; /* files */
};

enum class write_outcome { added, unchanged, replaced };

/*
 * One lot written while it is screened, in one transaction that the
 * constructor begins (taking the history's write lock) and finish()
 * commits: the files go in by chunks as they come, so that little is left
 * for the end. A lot id already recorded keeps its files back until
 * finish() can compare the contents. Destroyed unfinished, or after a
 * throw, it rolls back: the history is then as it was. Throws store_error
 * with the engine's message, finish() also lot_conflict.
 */
class lot_writer
{
public:
	/* header: a lot_record without its files; files is the number to come. */
	lot_writer(store &db, const lot_record &header, bool replace);
	~lot_writer();
	lot_writer(const lot_writer &) = delete;
	lot_writer &operator=(const lot_writer &) = delete;

	/* The next file, in input order. */
	void add(dump_record dump);
	/* header: the lot with its final counts (passed, yield, bin counts) and every file added. */
	write_outcome finish(const lot_record &header);

private:
	void flush();

	store &db_;
	bool replace_, open_ = true;
	lot_record columns_; /* the header given first: blocks, quantities, file count */
	int64_t lot_ = -1;   /* the lot's key once its row is written */
	int64_t existing_ = -1, existing_files_ = 0; /* the lot id's recorded lot, if any */
	size_t written_ = 0;			     /* files inserted */
	std::vector<dump_record> pending_;
};

} // namespace history
