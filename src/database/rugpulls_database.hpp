#pragma once

#include <memory>

#include "runtime/mutex.hpp"
#include "runtime/result.hpp"

namespace SQLite {
class Database;
}

namespace quorvel::database {

// The rug-pull archive's one connection to rugpulls.db, one holder at a time.
using RugPullsDatabase = std::shared_ptr<runtime::AsyncMutex<SQLite::Database>>;

// Opens rugpulls.db in the data folder (created with mode 0600 when missing)
// and creates its three tables and three indexes when missing, printing its
// progress on standard output. Blocking. The error is SQLite's text, or
// "Invalid database path: " and the path when its folder cannot be made.
runtime::Result<RugPullsDatabase> open_rugpulls_database();

}  // namespace quorvel::database
