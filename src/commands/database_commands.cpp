/*
 * Reports database figures and opens the configuration folder for the user. Both statistics calls
 * take their counts from the same pool query; the detailed one adds the size of the database file,
 * found through the settings. Opening the folder needs no pool and goes step by step, each failure
 * returning at once with its own prefix.
 */
#include "commands/database_commands.hpp"

#include <filesystem>
#include <memory>

#include "app_access/shared_access.hpp"
#include "config/config.hpp"
#include "config/data_dir.hpp"
#include "database/pool/database_pool.hpp"
#include "runtime/blocking.hpp"
#include "shell/process_launcher.hpp"

namespace quorvel::commands {
namespace {

using ::quorvel::commands::DatabaseStats;

// The size text of the database file the settings name; a settings or
// folder failure is answered unchanged.
runtime::Result<std::string> database_size_from_settings() {
  const runtime::Result<config::ConfigMap> settings = config::load_config();
  if (!settings.ok()) return runtime::Error{settings.error()};
  const runtime::Result<std::filesystem::path> dir = config::get_config_dir();
  if (!dir.ok()) return runtime::Error{dir.error()};
  return ::quorvel::commands::database_file_size_text(config::database_path(*settings));
}

}  // namespace

runtime::Task<runtime::Result<nlohmann::json>> get_database_stats() {
  using Counts = runtime::Result<nlohmann::json>;
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return Counts::failure("Database not available");
  const runtime::Result<database::TokenCountStats> stats = co_await pool->get_token_stats();
  if (!stats.ok()) co_return Counts::failure(stats.error());
  // The reader tells the numbers apart by position alone: [120, 4500, 30] means 120 tokens, 4500
  // transactions and 30 tokens active within 24 hours. Changing the order changes their meaning.
  co_return nlohmann::json::array({stats->total_tokens, stats->total_transactions, stats->active_tokens_24h});
}

runtime::Task<runtime::Result<DatabaseStats>> get_database_stats_detailed() {
  using Detailed = runtime::Result<DatabaseStats>;
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return Detailed::failure("App not initialized");
  const runtime::Result<database::TokenCountStats> stats = co_await pool->get_token_stats();
  if (!stats.ok()) co_return Detailed::failure(stats.error());
  // Loading the settings and measuring the file are blocking work, so they run apart from the
  // coroutine, which waits for the text. It comes after the counts, so a failed query costs no
  // file access.
  const runtime::Result<std::string> size = co_await runtime::spawn_blocking(database_size_from_settings);
  if (!size.ok()) co_return Detailed::failure(size.error());
  // Filled by position, so this order must follow the fields of DatabaseStats.
  co_return DatabaseStats{stats->total_tokens, stats->total_transactions, *size};
}

// A plain function and not a task: making the folder and launching the system's opener run on the
// caller's thread.
runtime::Status open_config_directory() {
  const runtime::Result<std::filesystem::path> dir = config::get_config_dir();
  if (!dir.ok()) return runtime::Status::failure("Failed to get config directory: " + dir.error());
  // get_config_dir remembers the folder, so it is not made again if deleted.
  const runtime::Result<bool> made = config::create_private_dir(*dir);
  // Only a failure matters here; the bool inside a successful result is not looked at.
  if (!made.ok()) return runtime::Status::failure("Failed to create config directory: " + made.error());
  if (!shell::pages_in_own_windows()) {
    // The user can only go there by hand, so the answer says where it is.
    return runtime::Status::failure(std::string("Failed to open directory: ") + shell::kNotOpenedForBrowser + "; the folder is " +
                           dir->string());
  }
  // Reached only when the folder exists and pages have windows of their own; success means that
  // the launch was accepted by this call.
  const runtime::Status opened = shell::open_with_system(dir->string());
  if (!opened.ok()) return runtime::Status::failure("Failed to open directory: " + opened.error());
  return {};
}

}  // namespace quorvel::commands
