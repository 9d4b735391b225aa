#include <sqlite3.h>

#include "database/database.hpp"
#include "database/sql.hpp"

namespace quorvel::database {
namespace {

bool in_transaction(SQLite::Database& db) { return sqlite3_get_autocommit(db.getHandle()) == 0; }

}  // namespace

Status Database::run_kept(std::string_view text) {
  return sql::guard([&] { statements_.prepare(db_, text)->exec(); });
}

Status Database::begin_write_group() { return run_kept("BEGIN IMMEDIATE"); }

Status Database::begin_grouped_write() { return run_kept("SAVEPOINT grouped_write"); }

Status Database::end_grouped_write(bool succeeded) {
  if (!in_transaction(db_)) return Status::failure("the write group's transaction has ended");
  if (!succeeded) {
    if (Status undone = run_kept("ROLLBACK TO grouped_write"); !undone) return undone;
  }
  return run_kept("RELEASE grouped_write");
}

Status Database::commit_write_group() { return run_kept("COMMIT"); }

bool Database::in_open_transaction() { return in_transaction(db_); }

bool Database::roll_back_open_transaction() {
  if (in_transaction(db_)) (void)run_kept("ROLLBACK");
  return !in_transaction(db_);
}

}  // namespace quorvel::database
