// SPDX-License-Identifier: Apache-2.0
#include "history/writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

namespace history {

namespace {

/*
 * Version 1, from nothing. Files are keyed by their lot and their place in
 * it (seq); dump_block and dump_value get a column per block and quantity
 * as lots bring them (add_columns).
 */
std::string schema_v1(const store &db)
{
	const std::string key = db.key_column(), keyed = db.keyed_table();
	return "CREATE TABLE schema_version (version INTEGER NOT NULL);"
	       "CREATE TABLE bin (bin INTEGER PRIMARY KEY, name TEXT NOT NULL);"
	       "CREATE TABLE lot (id " +
	       key +
	       ", name TEXT NOT NULL UNIQUE, module TEXT NOT NULL,"
	       " station TEXT NOT NULL, screened_at TEXT NOT NULL, camhost_version TEXT NOT NULL,"
	       " limits TEXT, files INTEGER NOT NULL, passed INTEGER NOT NULL,"
	       " yield DOUBLE PRECISION NOT NULL);"
	       "CREATE INDEX lot_screened_at ON lot (screened_at);"
	       "CREATE TABLE lot_bin (lot_id BIGINT NOT NULL REFERENCES lot (id),"
	       " bin INTEGER NOT NULL REFERENCES bin (bin), count INTEGER NOT NULL,"
	       " PRIMARY KEY (lot_id, bin))" +
	       keyed +
	       ";"
	       /*
	        * A file's rows reference its lot (until version 2); its block and
	        * value rows carry its key and are written and deleted with it
	        * (lot_writer, delete_lot). PostgreSQL checks a reference per row,
	        * and three more per file would cost more than the rest of the
	        * lot's writing.
	        */
	       "CREATE TABLE dump (lot_id BIGINT NOT NULL REFERENCES lot (id), seq INTEGER NOT NULL,"
	       " file TEXT NOT NULL, bytes BIGINT NOT NULL, content_hash TEXT, calibration_hash TEXT,"
	       " module_id INTEGER, build_date TEXT, identity TEXT, bin INTEGER NOT NULL,"
	       " failing TEXT NOT NULL, PRIMARY KEY (lot_id, seq))" +
	       keyed +
	       ";"
	       /*
	        * For duplicates, one index: one content has one calibration, so the
	        * files of a content are found by both hashes. Its inserts land at
	        * random places; a second index would double what a lot rewrites.
	        */
	       "CREATE INDEX dump_hashes ON dump (calibration_hash, content_hash);"
	       "CREATE TABLE dump_block (lot_id BIGINT NOT NULL, seq INTEGER NOT NULL,"
	       " PRIMARY KEY (lot_id, seq))" +
	       keyed +
	       ";"
	       "CREATE TABLE dump_value (lot_id BIGINT NOT NULL, seq INTEGER NOT NULL,"
	       " PRIMARY KEY (lot_id, seq))" +
	       keyed +
	       ";"
	       "INSERT INTO schema_version (version) VALUES (1)";
}

/*
 * Version 2: a file's row no longer declares its reference to its lot. The
 * writer writes a lot's files in the lot's transaction and deletes them
 * first, as it does the block and value rows; PostgreSQL checked the
 * reference with a query per file, a third of the server's work on a lot.
 * SQLite cannot drop a constraint without copying the table, and checks it
 * for little: its histories keep it.
 */
std::string schema_v2(const store &db)
{
	return db.drop_constraint("dump", "dump_lot_id_fkey");
}

/* migrations()[v] brings a history at version v to v + 1; an empty step changes nothing. */
std::vector<std::string> migrations(const store &db)
{
	return { schema_v1(db), schema_v2(db) };
}

int64_t schema_version(store &db)
{
	return single_integer(db, "SELECT MAX(version) FROM schema_version", {});
}

/* The bin names, with any bin a newer camhost added. */
void store_bins(store &db)
{
	for (const bin_desc &b : all_bins())
		db.query("INSERT INTO bin (bin, name) SELECT CAST($1 AS INTEGER), CAST($2 AS TEXT) "
			 "WHERE NOT EXISTS (SELECT 1 FROM bin WHERE bin = CAST($1 AS INTEGER))",
			 { int64_t(b.bin), std::string(b.name) }, [](const row &) {});
}

/* Names camhost gives blocks and quantities: safe to quote as column names. */
bool column_name_ok(const std::string &name)
{
	if (name.empty() || name == "lot_id" || name == "seq")
		return false;
	for (char c : name)
		if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
			return false;
	return true;
}

/* The columns a lot needs that the table lacks, added (inside the lot's transaction). */
void add_columns(store &db, const std::string &table, const std::vector<std::string> &names,
		 const char *type)
{
	const std::vector<std::string> have = db.columns(table);
	for (const std::string &name : names) {
		if (std::find(have.begin(), have.end(), name) != have.end())
			continue;
		if (!column_name_ok(name))
			throw store_error("cannot keep \"" + name + "\" as a column of " + table);
		db.execute("ALTER TABLE " + table + " ADD COLUMN " + quoted(name) + " " + type);
	}
}

/* What tells two screenings of a lot apart: the dumps' content hashes, and the names of the files that are not dumps. */
std::string content_key(const std::optional<std::string> &hash, const std::string &file)
{
	return hash ? *hash : "not a dump: " + file;
}

std::set<std::string> contents_of(std::span<const dump_record> dumps)
{
	std::set<std::string> keys;
	for (const dump_record &d : dumps)
		keys.insert(content_key(d.content_hash, d.file));
	return keys;
}

std::set<std::string> recorded_contents(store &db, int64_t lot)
{
	std::set<std::string> keys;
	db.query("SELECT content_hash, file FROM dump WHERE lot_id = $1", { lot },
		 [&](const row &r) {
			 keys.insert(content_key(
				 r.null(0) ? std::nullopt : std::optional(r.text(0)), r.text(1)));
		 });
	return keys;
}

/* Children first, so that every reference holds at each step. */
void delete_lot(store &db, int64_t lot)
{
	for (const char *sql :
	     { "DELETE FROM dump_value WHERE lot_id = $1",
	       "DELETE FROM dump_block WHERE lot_id = $1", "DELETE FROM dump WHERE lot_id = $1",
	       "DELETE FROM lot_bin WHERE lot_id = $1", "DELETE FROM lot WHERE id = $1" })
		db.query(sql, { lot }, [](const row &) {});
}

lot_record without_files(const lot_record &r)
{
	lot_record header;
	header.id = r.id;
	header.module = r.module;
	header.station = r.station;
	header.screened_at = r.screened_at;
	header.camhost_version = r.camhost_version;
	header.limits = r.limits;
	header.files = r.files;
	header.passed = r.passed;
	header.yield = r.yield;
	header.bin_counts = r.bin_counts;
	header.blocks = r.blocks;
	header.quantities = r.quantities;
	return header;
}

/* The lot's row with the counts the header has so far (record_counts writes the final ones). */
int64_t insert_lot(store &db, const lot_record &r)
{
	return single_integer(
		db,
		"INSERT INTO lot (name, module, station, screened_at, camhost_version, limits, files,"
		" passed, yield) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
		{ r.id, r.module, r.station, r.screened_at, r.camhost_version,
		  optional_text(r.limits), int64_t(r.files), int64_t(r.passed), r.yield });
}

void record_counts(store &db, int64_t lot, const lot_record &r)
{
	/* In order of appearance: SQLite numbers $N parameters so. */
	db.query("UPDATE lot SET files = $1, passed = $2, yield = $3 WHERE id = $4",
		 { int64_t(r.files), int64_t(r.passed), r.yield, lot }, [](const row &) {});
	for (const auto &[bin, count] : r.bin_counts)
		db.query("INSERT INTO lot_bin (lot_id, bin, count) VALUES ($1, $2, $3)",
			 { lot, int64_t(bin), int64_t(count) }, [](const row &) {});
}

/*
 * Files inserted at a time while the lot is screened: the engine's round
 * trips (three COPYs in PostgreSQL) per chunk stay few, and the last chunk,
 * written at the end, stays short.
 */
constexpr size_t kChunkFiles = 256;

} // namespace

void ensure_schema(store &db)
{
	const int64_t found = db.has_table("schema_version") ? schema_version(db) : 0;
	if (found > kSchemaVersion)
		throw store_error("the history has schema version " + std::to_string(found) +
				  ", newer than this camhost's " + std::to_string(kSchemaVersion));
	const std::vector<std::string> steps = migrations(db);
	for (int64_t v = found; v < kSchemaVersion; v++)
		if (!steps[size_t(v)].empty())
			db.execute(steps[size_t(v)]);
	if (found < kSchemaVersion)
		db.query("UPDATE schema_version SET version = $1", { int64_t(kSchemaVersion) },
			 [](const row &) {});
	store_bins(db);
}

void expect_schema(store &db)
{
	if (!db.has_table("schema_version"))
		throw store_error("not a camhost history (it has no schema_version table)");
	const int64_t found = schema_version(db);
	if (found != kSchemaVersion)
		throw store_error(
			"the history has schema version " + std::to_string(found) +
			"; this camhost reads version " + std::to_string(kSchemaVersion) +
			(found < kSchemaVersion ? " (recording a lot brings it up to date)" : ""));
}

lot_writer::lot_writer(store &db, const lot_record &header, bool replace)
	: db_(db), replace_(replace), columns_(without_files(header))
{
	db_.begin_write();
	try {
		ensure_schema(db_);
		db_.query("SELECT id, files FROM lot WHERE name = $1", { header.id },
			  [&](const row &r) {
				  existing_ = r.integer(0);
				  existing_files_ = r.integer(1);
			  });
		add_columns(db_, "dump_block", header.blocks, "TEXT");
		add_columns(db_, "dump_value", header.quantities, "DOUBLE PRECISION");
		if (existing_ < 0)
			lot_ = insert_lot(db_, columns_);
	} catch (...) {
		db_.rollback();
		throw;
	}
}

lot_writer::~lot_writer()
{
	if (open_)
		db_.rollback();
}

void lot_writer::add(dump_record dump)
{
	pending_.push_back(std::move(dump));
	if (lot_ >= 0 && pending_.size() >= kChunkFiles)
		flush();
}

void lot_writer::flush()
{
	db_.insert_dumps(lot_, written_, pending_, columns_);
	written_ += pending_.size();
	pending_.clear();
}

write_outcome lot_writer::finish(const lot_record &header)
{
	write_outcome outcome = write_outcome::added;
	if (existing_ >= 0) {
		if (recorded_contents(db_, existing_) == contents_of(pending_)) {
			open_ = false;
			db_.rollback();
			return write_outcome::unchanged;
		}
		if (!replace_)
			throw lot_conflict("lot " + header.id + " is already recorded with " +
						   std::to_string(existing_files_) +
						   " files of other contents; this screening has " +
						   std::to_string(header.files) +
						   " files (--replace replaces the recorded lot)",
					   size_t(existing_files_), header.files);
		delete_lot(db_, existing_);
		lot_ = insert_lot(db_, header);
		outcome = write_outcome::replaced;
	}
	flush();
	/* Every file handed over: a lot short of files must not be committed as whole. */
	if (written_ != header.files)
		throw store_error("the lot has " + std::to_string(header.files) + " files, but " +
				  std::to_string(written_) + " reached the history");
	record_counts(db_, lot_, header);
	db_.commit();
	open_ = false;
	return outcome;
}

void pause_point(size_t seq, size_t total)
{
	static const char *const marker = std::getenv("CAMHOST_HISTORY_PAUSE");
	if (!marker || seq != total / 2)
		return;
	if (FILE *f = std::fopen(marker, "w"))
		std::fclose(f);
	for (;;)
		std::this_thread::sleep_for(std::chrono::seconds(1));
}

} // namespace history
