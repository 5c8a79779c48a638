/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The schema (created and migrated by camhost, its version in the
 * schema_version table) and the writing of one lot, in one transaction:
 * a lot is in the history wholly or not at all.
 */
#pragma once

#include <stdexcept>

#include "history/store.h"

namespace history {

inline constexpr int kSchemaVersion = 1;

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

/* Throws lot_conflict, or store_error with the engine's message; the history is then as it was. */
write_outcome write_lot(store &db, const lot_record &record, bool replace);

} // namespace history
