/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The history's database behind one small interface, with an SQLite
 * (sqlite_store.cpp) and a PostgreSQL (postgres_store.cpp) engine. The SQL
 * text is written once (writer.cpp, queries.cpp) in the
 * dialect both engines agree on: $1, $2... parameters, RETURNING,
 * DOUBLE PRECISION; what differs is asked of the store.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "history/record.h"

namespace history {

/* What the engine said: a failed open, statement or commit. */
class store_error : public std::runtime_error
{
public:
	explicit store_error(const std::string &what) : std::runtime_error(what) {}
};

using value = std::variant<std::nullptr_t, int64_t, double, std::string>;

inline value optional_text(const std::optional<std::string> &text)
{
	return text ? value(*text) : value(nullptr);
}

/*
 * dump_block and dump_value have a column per block and per quantity, named
 * as camhost names them ("lsc", "awb.r_over_gr"): one row per file keeps a
 * lot's writing quick. Such names are quoted in SQL.
 */
inline std::string quoted(const std::string &name)
{
	return '"' + name + '"';
}

/* lot_id, seq, then a column per name. */
inline std::string column_list(const std::vector<std::string> &names)
{
	std::string list = "lot_id, seq";
	for (const std::string &n : names)
		list += ", " + quoted(n);
	return list;
}

/* One result row; columns from 0. */
class row
{
public:
	virtual ~row() = default;
	virtual bool null(int column) const = 0;
	virtual std::string text(int column) const = 0;
	virtual int64_t integer(int column) const = 0;
	virtual double real(int column) const = 0;
};

class store
{
public:
	virtual ~store() = default;

	/* The column type of a generated integer key. */
	virtual std::string key_column() const = 0;
	/* Appended to a table whose rows are only reached by their key (SQLite: WITHOUT ROWID). */
	virtual std::string keyed_table() const = 0;
	/* SQL that drops the table's constraint; empty where the engine cannot (SQLite). */
	virtual std::string drop_constraint(const std::string &table,
					    const std::string &name) const = 0;
	virtual bool has_table(const std::string &name) = 0;
	/* The table's column names, in order. */
	virtual std::vector<std::string> columns(const std::string &table) = 0;

	/* Statements without parameters, separated by semicolons. */
	virtual void execute(const std::string &sql) = 0;
	virtual void query(const std::string &sql, const std::vector<value> &params,
			   const std::function<void(const row &)> &each) = 0;

	/* A write transaction that holds the history's write lock from its start. */
	virtual void begin_write() = 0;
	virtual void commit() = 0;
	virtual void rollback() noexcept = 0;

	/*
	 * Files of lot (its key), the first of them at seq first, with their block
	 * verdicts and values, into columns that exist: the blocks and quantities
	 * of columns (a lot_record's header; its own files are not read).
	 */
	virtual void insert_dumps(int64_t lot, size_t first, std::span<const dump_record> dumps,
				  const lot_record &columns) = 0;
};

/* A history location: "sqlite:PATH", "postgresql://..." (or "postgres://..."), or a PATH. */
struct history_url {
	enum class engine { sqlite, postgresql } kind;
	std::string target; /* the path, or the whole connection URI */
	std::string shown;  /* for messages: the URL without any password */
};

history_url parse_url(const std::string &url);

enum class access { read, write };

/* Throws store_error with the engine's message. */
std::unique_ptr<store> open_sqlite(const std::string &path, access mode);
std::unique_ptr<store> open_postgresql(const std::string &uri, access mode);
std::unique_ptr<store> open_store(const history_url &url, access mode);

/* The first column of the statement's first row as an integer (0 when null); store_error when no row. */
int64_t single_integer(store &db, const std::string &sql, const std::vector<value> &params);

/*
 * A test hook, called by the engines after each file they insert (seq, and
 * the lot's file count): when the environment variable CAMHOST_HISTORY_PAUSE
 * names a file, the writer creates it halfway through the lot, inside the
 * transaction, and waits there to be killed. Nothing happens without the
 * variable.
 */
void pause_point(size_t seq, size_t total);

} // namespace history
