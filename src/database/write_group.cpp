/*
 * Opens, commits and rolls back a write transaction on the database's connection. BEGIN IMMEDIATE
 * claims the write lock at once, so contention shows at the start of a group and not at its first
 * write.
 */
#include <sqlite3.h>

#include "database/database.hpp"
#include "database/sql.hpp"

namespace quorvel::database {
namespace {

// SQLite switches autocommit off while a transaction is open, so 0 means one is.
bool in_transaction(SQLite::Database& db) { return sqlite3_get_autocommit(db.getHandle()) == 0; }

}  // namespace

runtime::Status Database::run_kept(std::string_view text) {
  return sql::guard([&] { statements_.prepare(db_, text)->exec(); });
}

runtime::Status Database::begin_write_group() { return run_kept("BEGIN IMMEDIATE"); }

bool Database::in_open_transaction() { return in_transaction(db_); }

runtime::Status Database::commit_write_group() { return run_kept("COMMIT"); }

// SQLite can end a transaction itself after some errors, so ROLLBACK is sent only if one is still
// open, and the answer comes from the connection's state.
bool Database::roll_back_open_transaction() {
  if (in_transaction(db_)) (void)run_kept("ROLLBACK");
  return !in_transaction(db_);
}

}  // namespace quorvel::database
