#include "database/rugpulls_database.hpp"

#include <filesystem>
#include <optional>

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "config/data_dir.hpp"
#include "database/private_file.hpp"
#include "database/sql.hpp"
#include "log/log.hpp"
#include "utils/console_line.hpp"

namespace quorvel::database {
namespace {

namespace fs = std::filesystem;

const logging::Logger kLog{"quorvel_v2_lib::rugpulls_database"};

// NOMUTEX leaves out SQLite's own locking of the connection, so the AsyncMutex wrapped around it
// at the end is what keeps two threads from using it together.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

// DELETE keeps a rollback journal only while a transaction runs, so no lasting WAL files sit
// beside the database.
constexpr const char* kPragmas = "PRAGMA journal_mode=DELETE; PRAGMA synchronous=NORMAL;";

// IF NOT EXISTS makes a second opening harmless, but it also means that a column added to this
// text does not reach a file that already has the table. A mint may have several detections as
// long as their detected_at differs; an archived token or transaction has one row per mint or
// signature.
constexpr const char* kCreateTables =
    "CREATE TABLE IF NOT EXISTS rug_pull_detections ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, mint TEXT NOT NULL, symbol TEXT, name TEXT, "
    "detection_type TEXT NOT NULL, price_drop_percentage REAL NOT NULL, max_price REAL NOT NULL, "
    "current_price REAL NOT NULL, initial_price REAL, dev_address TEXT, detected_at INTEGER NOT NULL, "
    "UNIQUE (mint, detected_at));"
    "CREATE TABLE IF NOT EXISTS archived_tokens_metadata ("
    "mint TEXT PRIMARY KEY, name TEXT, symbol TEXT, image TEXT, description TEXT, twitter TEXT, telegram TEXT, "
    "website TEXT, dev_address TEXT, total_supply REAL, initial_price REAL, created_on TEXT, "
    "archived_at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS archived_transactions ("
    "signature TEXT PRIMARY KEY, mint TEXT NOT NULL, trader_public_key TEXT NOT NULL, tx_type TEXT NOT NULL, "
    "token_amount REAL NOT NULL, sol_amount REAL NOT NULL, price REAL NOT NULL, market_cap_sol REAL NOT NULL, "
    "timestamp INTEGER NOT NULL, archived_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_rug_detections_mint ON rug_pull_detections (mint);"
    "CREATE INDEX IF NOT EXISTS idx_rug_detections_type ON rug_pull_detections (detection_type);"
    "CREATE INDEX IF NOT EXISTS idx_archived_tx_mint ON archived_transactions (mint);";

void print(const std::string& line) { utils::print_console_line(line); }

// In the data folder, as an absolute path: SQLite would read a name
// beginning "file:" as a URI.
fs::path archive_path() {
  // Without a data folder the file falls back to the working directory, and if that cannot be made
  // absolute the relative path is used.
  const runtime::Result<fs::path> dir = config::get_config_dir();
  std::error_code ec;
  const fs::path file = (dir.ok() ? *dir : fs::path(".")) / "rugpulls.db";
  const fs::path absolute = fs::absolute(file, ec);
  return ec ? file : absolute;
}

}  // namespace

runtime::Result<RugPullsDatabase> open_rugpulls_database() {
  const fs::path path = archive_path();
  print(fmt::format("🚨 [RUG-DB] Opening rugpulls database at: {}", path.string()));

  if (path.has_parent_path()) {
    const runtime::Result<bool> made = config::create_private_dir(path.parent_path());
    if (!made.ok()) {
      print(fmt::format("❌ [RUG-DB] Failed to create directory {}: {}", path.parent_path().string(), made.error()));
      // The caller gets only the path; the cause appears only in the line printed above.
      return runtime::Result<RugPullsDatabase>::failure("Invalid database path: " + path.string());
    }
  }

  print("🔧 [RUG-DB] Opening connection...");
  // This comes before the connection because SQLite keeps the mode of a file it finds, while one
  // it creates itself would get its default mode.
  create_private_file(path);
  auto connection = sql::guard([&] { return SQLite::Database(path.string(), kOpenFlags); });
  if (!connection) {
    print(fmt::format("❌ [RUG-DB] Failed to open connection: {}", connection.error()));
    return runtime::Error{connection.error()};
  }

  print("🔧 [RUG-DB] Setting PRAGMA...");
  if (runtime::Status set = sql::exec(*connection, kPragmas); !set) {
    print(fmt::format("❌ [RUG-DB] Failed to set PRAGMA: {}", set.error()));
    return runtime::Error{set.error()};
  }

  print("🔧 [RUG-DB] Creating tables...");
  if (runtime::Status created = sql::exec(*connection, kCreateTables); !created) {
    print(fmt::format("❌ [RUG-DB] Failed to create tables: {}", created.error()));
    return runtime::Error{created.error()};
  }
  kLog.info("✅ [RUG-DB] Tables created successfully");

  // From here the connection can be reached only through the mutex, and it closes when the last
  // copy of the shared pointer goes.
  auto archive = std::make_shared<runtime::AsyncMutex<SQLite::Database>>(std::move(connection).value());
  print("✅ [RUG-DB] Rugpulls database initialized successfully");
  return archive;
}

}  // namespace quorvel::database
