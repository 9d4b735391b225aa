#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "commands/database_stats.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

// The Settings view's database panel: row counts, the database file's size
// and the data folder opened in the file manager.
namespace quorvel::commands {

// [tokens, stored trades, tokens traded in the last 24 hours].
runtime::Task<runtime::Result<nlohmann::json>> get_database_stats();

// The counts with the size of the file that DATABASE_URL names (the default
// database path without one); a file that cannot be read is "Unknown".
runtime::Task<runtime::Result<::quorvel::commands::DatabaseStats>> get_database_stats_detailed();

// Opens the data folder with the system's opener, creating it first when it
// was deleted meanwhile; for a page in a browser it names the folder instead.
// Blocks on the disk.
runtime::Status open_config_directory();

}  // namespace quorvel::commands
