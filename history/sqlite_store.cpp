// SPDX-License-Identifier: Apache-2.0
/*
 * The SQLite engine. A history opened for writing is in WAL mode with
 * synchronous=FULL: a committed lot survives a power cut, and a lot whose
 * process was killed or whose disk filled is rolled back when the history
 * is next opened. Writers wait up to kBusyMilliseconds for each other.
 */
#include <sqlite3.h>

#include "history/store.h"

namespace history {

namespace {

// Implements the store interface on one SQLite connection. query() and insert_dumps() work through
// statement, which prepares, binds, steps and finalizes, and sqlite_row reads the row the
// statement stands on; execute() runs plain SQL text. Failures there become store_error with
// SQLite's message, while rollback() ignores its own. insert_dumps() opens no transaction, so a
// caller who wants its rows kept or dropped together calls begin_write() before it and commit() or
// rollback() after.
constexpr int kBusyMilliseconds = 60000;
/*
 * Page cache, KiB (negative: a size, not a page count). The hash indexes
 * take their inserts at random places; with SQLite's default 2 MiB a large
 * history reads and rewrites index pages for every few files.
 */
constexpr char kCachePragma[] = "PRAGMA cache_size=-65536";

// Owns one prepared statement. It must be gone before the connection closes, since sqlite3_close
// refuses while statements remain; here each one is local to a method.
class statement
{
public:
	statement(sqlite3 *db, const std::string &sql) : db_(db)
	{
		// A throw here skips the destructor, but a failed prepare leaves stmt_ null, so nothing
		// leaks.
		if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt_, nullptr) !=
		    SQLITE_OK)
			throw store_error(sqlite3_errmsg(db));
	}
	~statement() { sqlite3_finalize(stmt_); }
	// Two copies would finalize the same statement twice.
	statement(const statement &) = delete;
	statement &operator=(const statement &) = delete;

	void bind(int index, const value &v)
	{
		int rc = SQLITE_OK;
		if (std::holds_alternative<std::nullptr_t>(v))
			rc = sqlite3_bind_null(stmt_, index);
		else if (const int64_t *i = std::get_if<int64_t>(&v))
			rc = sqlite3_bind_int64(stmt_, index, *i);
		else if (const double *d = std::get_if<double>(&v))
			rc = sqlite3_bind_double(stmt_, index, *d);
		else {
			const std::string &t = std::get<std::string>(v);
			// SQLITE_TRANSIENT makes SQLite copy the text, as a value built for the call is
			// destroyed before step() runs.
			rc = sqlite3_bind_text(stmt_, index, t.data(), int(t.size()),
					       SQLITE_TRANSIENT);
		}
		if (rc != SQLITE_OK)
			throw store_error(sqlite3_errmsg(db_));
	}

	/* True while there is a row. */
	bool step()
	{
		const int rc = sqlite3_step(stmt_);
		if (rc == SQLITE_ROW)
			return true;
		if (rc != SQLITE_DONE)
			throw store_error(sqlite3_errmsg(db_));
		return false;
	}

	/* Runs the insert with these values after those bound, then makes it ready for the next. */
	void run(std::initializer_list<value> values)
	{
		// SQLite numbers parameters from 1. An empty list leaves the earlier bindings as they are,
		// which is how insert_dumps() runs rows of varying width.
		int index = 1;
		for (const value &v : values)
			bind(index++, v);
		while (step()) {
		}
		// Reset keeps the bindings, so a parameter not bound again would repeat the previous row's
		// value.
		sqlite3_reset(stmt_);
	}

	sqlite3_stmt *get() const { return stmt_; }

private:
	sqlite3 *db_;
	sqlite3_stmt *stmt_ = nullptr;
};

// A view of the statement's current row, not a copy: one object serves a whole query, and what it
// reads changes with each step(). Columns count from 0, unlike parameters.
class sqlite_row : public row
{
public:
	explicit sqlite_row(sqlite3_stmt *stmt) : stmt_(stmt) {}
	bool null(int c) const override { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
	std::string text(int c) const override
	{
		// The text must be fetched before its byte count, because fetching may convert the value
		// and change its length. NULL comes back as an empty string; null() tells the two apart.
		const unsigned char *t = sqlite3_column_text(stmt_, c);
		return t ? std::string(reinterpret_cast<const char *>(t),
				       size_t(sqlite3_column_bytes(stmt_, c)))
			 : std::string();
	}
	int64_t integer(int c) const override { return sqlite3_column_int64(stmt_, c); }
	double real(int c) const override { return sqlite3_column_double(stmt_, c); }

private:
	sqlite3_stmt *stmt_;
};

/* INSERT INTO table (lot_id, seq, "name"...) VALUES ($1, $2, ...). */
std::string insert_text(const std::string &table, const std::vector<std::string> &names)
{
	// Lot and sequence take the first two places, so name i gets parameter i + 3: two names give
	// "$1, $2, $3, $4".
	std::string values = "$1, $2";
	for (size_t i = 0; i < names.size(); i++)
		values += ", $" + std::to_string(i + 3);
	return "INSERT INTO " + table + " (" + column_list(names) + ") VALUES (" + values + ")";
}

class sqlite_store : public store
{
public:
	sqlite_store(const std::string &path, access mode)
	{
		const int flags = mode == access::write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
							: SQLITE_OPEN_READONLY;
		if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
			// A failed open may still return a handle, which holds the message and has to be
			// closed. The message is copied first, as it goes away with the handle.
			const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
			sqlite3_close(db_);
			throw store_error(why);
		}
		sqlite3_busy_timeout(db_, kBusyMilliseconds);
		try {
			execute(kCachePragma);
			if (mode == access::write) {
				expect_pragma("PRAGMA journal_mode=WAL", "wal");
				execute("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON");
			}
		} catch (...) {
			// The destructor does not run when the constructor throws, so the handle is closed
			// here.
			sqlite3_close(db_);
			throw;
		}
	}
	~sqlite_store() override { sqlite3_close(db_); }

	std::string key_column() const override { return "INTEGER PRIMARY KEY"; }
	std::string keyed_table() const override { return " WITHOUT ROWID"; }
	std::string drop_constraint(const std::string &, const std::string &) const override
	{
		return "";
	}
	std::vector<std::string> columns(const std::string &table) override
	{
		std::vector<std::string> names;
		query("SELECT name FROM pragma_table_info($1) ORDER BY cid", { table },
		      [&](const row &r) { names.push_back(r.text(0)); });
		return names;
	}
	bool has_table(const std::string &name) override
	{
		bool found = false;
		query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = $1", { name },
		      [&](const row &) { found = true; });
		return found;
	}

	void execute(const std::string &sql) override
	{
		char *message = nullptr;
		if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
			const std::string why = message ? message : sqlite3_errmsg(db_);
			sqlite3_free(message);
			throw store_error(why);
		}
	}

	void query(const std::string &sql, const std::vector<value> &params,
		   const std::function<void(const row &)> &each) override
	{
		statement s(db_, sql);
		for (size_t i = 0; i < params.size(); i++)
			s.bind(int(i + 1), params[i]);
		const sqlite_row r(s.get());
		while (s.step())
			each(r);
	}

	// Takes the write lock at once, so any wait for another writer happens here and not halfway
	// through the inserts.
	void begin_write() override { execute("BEGIN IMMEDIATE"); }
	void commit() override { execute("COMMIT"); }
	void rollback() noexcept override
	{
		// After some errors, a full disk for one, SQLite may have rolled back already; autocommit
		// is then on again and a second ROLLBACK would fail.
		if (!sqlite3_get_autocommit(db_))
			sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
	}

	void insert_dumps(int64_t lot, size_t first, std::span<const dump_record> dumps,
			  const lot_record &columns) override
	{
		statement dump(db_,
			       "INSERT INTO dump (lot_id, seq, file, bytes, content_hash, "
			       "calibration_hash, module_id, build_date, identity, bin, failing) "
			       "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)");
		statement block(db_, insert_text("dump_block", columns.blocks));
		statement number(db_, insert_text("dump_value", columns.quantities));
		for (size_t i = 0; i < dumps.size(); i++) {
			const dump_record &d = dumps[i];
			// Numbering continues across calls: with first at 200, the dumps get 200, 201 and so
			// on.
			const int64_t seq = int64_t(first + i);
			dump.run({ lot, seq, d.file, int64_t(d.bytes),
				   optional_text(d.content_hash), optional_text(d.calibration_hash),
				   d.module_id ? value(int64_t(*d.module_id)) : value(nullptr),
				   optional_text(d.build_date), optional_text(d.identity),
				   int64_t(d.bin), failing_text(d) });
			// An unreadable dump has no verdicts and gets no dump_block row, but its dump_value
			// row is still written, all nulls.
			if (!d.blocks.empty()) {
				block.bind(1, lot);
				block.bind(2, seq);
				for (size_t b = 0; b < d.blocks.size(); b++)
					block.bind(int(b + 3), d.blocks[b]);
				block.run({});
			}
			number.bind(1, lot);
			number.bind(2, seq);
			// Missing values are bound as null explicitly; otherwise the previous dump's number
			// would stay in the parameter.
			for (size_t q = 0; q < d.values.size(); q++)
				number.bind(int(q + 3),
					    d.values[q] ? value(*d.values[q]) : value(nullptr));
			number.run({});
			pause_point(first + i, columns.files);
		}
	}

private:
	void expect_pragma(const char *sql, const std::string &expected)
	{
		std::string found;
		query(sql, {}, [&](const row &r) { found = r.text(0); });
		if (found != expected)
			throw store_error(std::string(sql) + " gave \"" + found +
					  "\", expected \"" + expected + "\"");
	}

	sqlite3 *db_ = nullptr;
};

} // namespace

std::unique_ptr<store> open_sqlite(const std::string &path, access mode)
{
	return std::make_unique<sqlite_store>(path, mode);
}

} // namespace history
