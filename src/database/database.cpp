#include "database/database.hpp"

#include <sqlite3.h>

#include <filesystem>

#include "database/batched_log_writes.hpp"
#include "database/private_file.hpp"
#include "database/sql.hpp"

namespace quorvel::database {
namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

}  // namespace

Database& Database::operator=(Database&& other) noexcept {
  // The old connection closes only once none of its statements is left.
  statements_.clear();
  db_ = std::move(other.db_);
  checkpoints_ = std::move(other.checkpoints_);
  statements_ = std::move(other.statements_);
  return *this;
}

runtime::Result<Database> Database::open(const std::string& path) {
  if (path.find('\0') != std::string::npos) return runtime::Result<Database>::failure("nul byte found in the database path");

  // This SQLite reads "file:" names as URIs whatever the open flags say; an
  // absolute path never starts with "file:", so the text is only ever a path.
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(path, ec);
  if (ec) return runtime::Result<Database>::failure(ec.message());
  create_private_file(file);

  auto connection = sql::guard(
      [&] { return SQLite::Database(file.string(), kOpenFlags, kBusyTimeoutMs, batched_log_writes_vfs()); });
  if (!connection) return runtime::make_error(connection.error());
  sqlite3* handle = connection->getHandle();
  sqlite3_extended_result_codes(handle, 1);
  // SQLite quietly falls back to reading when the file is write-protected;
  // every later write would then fail, so refuse the file now.
  if (sqlite3_db_readonly(handle, "main") == 1) return runtime::Result<Database>::failure(sqlite3_errstr(SQLITE_READONLY));

  // Write-ahead logging lets the read worker's connection read while the
  // write worker commits, and NORMAL syncs the log at checkpoints rather than
  // on every one of the stream's single-row commits.
  if (auto wal = sql::guard([&] { return connection->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL"); });
      !wal) {
    return runtime::make_error(wal.error());
  }
  Database db(std::move(*connection));
  if (runtime::Status s = db.create_main_tables(); !s) return runtime::make_error(s.error());
  if (runtime::Status s = db.backfill_final_pnl(); !s) return runtime::make_error(s.error());
  db.run_column_migrations();
  (void)db.migrate_add_strategy_column();
  (void)db.init_config_tables();
  if (runtime::Status s = db.create_indexes(); !s) return runtime::make_error(s.error());
  db.store_creation_times_in_ms();
  return db;
}

}  // namespace quorvel::database
