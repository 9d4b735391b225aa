#include "commands/setup.hpp"

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/post_setup.hpp"
#include "commands/rpc_settings.hpp"
#include "config/config.hpp"
#include "config/data_dir.hpp"
#include "config/env_store.hpp"
#include "database/database.hpp"
#include "log/log.hpp"
#include "utils/text.hpp"
#include "wallet/wipe.hpp"

namespace quorvel::commands {
namespace {

namespace fs = std::filesystem;

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

// Settings the setup writes with their built-in default, unless the file
// already holds a value for them (which then is the user's).
constexpr const char* kDefaultedKeys[] = {"SOLANA_RPC_URL", "SOLANA_WS_URL", "BIRDEYE_API_KEY", "JUPITER_API_URL"};

using Entries = std::vector<std::pair<std::string, std::string>>;

// The given path, a relative one taken under the data folder (never under
// whatever folder the process happens to run in), else the default.
runtime::Result<std::string> chosen_database_path(const config::SetupConfig& config) {
  if (!config.db_path.empty() && fs::path(config.db_path).is_absolute()) return config.db_path;
  auto dir = config::get_config_dir();
  if (!dir.ok()) return runtime::Error{dir.error()};
  const fs::path chosen = config.db_path.empty() ? *dir / "quorvel.db" : *dir / config.db_path;
  return utils::lossy_utf8(chosen.string());
}

// What would fail only after the database or the settings changed.
runtime::Status check_rpc_url(const config::SetupConfig& config) {
  if (!config.helius_rpc_url || config.helius_rpc_url->empty()) return {};
  if (runtime::Status https = check_rpc_url_scheme("Helius", *config.helius_rpc_url); !https.ok()) return https;
  if (runtime::Status valid = config::EnvStore::check("HELIUS_RPC_URL", *config.helius_rpc_url); !valid.ok()) {
    return runtime::Status::failure("Failed to set environment variable: " + valid.error());
  }
  return {};
}

// Creates the folder the database file goes into, with its missing parents.
runtime::Status prepare_database_folder(const std::string& db_path) {
  const fs::path path(db_path);
  // A NUL would cut the path short at the system call; a bare root names no file.
  if (db_path.find('\0') != std::string::npos || (path.has_root_directory() && path.relative_path().empty())) {
    return runtime::Status::failure("Invalid database path");
  }
  const fs::path parent = path.parent_path();
  if (parent.empty()) return {};  // a bare file name lies in the current folder
  auto made = config::create_private_dir(parent);
  if (!made.ok()) return runtime::Status::failure("Failed to create database directory: " + made.error());
  return {};
}

Entries setup_entries(const std::string& db_path, const config::SetupConfig& config, const config::ConfigMap& existing) {
  const config::ConfigMap defaults = config::default_config_map();
  Entries entries{{"DATABASE_URL", "sqlite:" + db_path}};
  for (const char* key : kDefaultedKeys) {
    auto held = existing.find(key);
    entries.emplace_back(key, held != existing.end() && !held->second.empty() ? held->second : defaults.at(key));
  }
  if (config.helius_rpc_url && !config.helius_rpc_url->empty()) {
    entries.emplace_back("HELIUS_RPC_URL", *config.helius_rpc_url);
  }
  return entries;
}

// Adds the setup entries to the settings as they are (keeping stored keys and
// Telegram settings of an earlier run) and saves them; answers the entries.
runtime::Result<Entries> write_settings(const std::string& db_path, const config::SetupConfig& config) {
  Entries entries;
  auto saved = config::update_config([&](config::ConfigMap& settings) -> runtime::Status {
    entries = setup_entries(db_path, config, settings);
    for (const auto& [key, value] : entries) settings.insert_or_assign(key, value);
    return {};
  });
  if (!saved.ok()) return runtime::Error{saved.error()};
  return entries;
}

runtime::Status export_entries(const Entries& entries) {
  for (const auto& [key, value] : entries) {
    auto set = config::EnvStore::set(key, value);
    if (!set.ok()) return runtime::Status::failure("Failed to set environment variable: " + set.error());
  }
  return {};
}

}  // namespace

runtime::Result<bool> check_setup_needed() {
  // A settings file that is missing or out of reach reads as an empty map.
  auto settings = config::load_config();
  if (!settings.ok()) return runtime::Error{settings.error()};
  return settings->count("DATABASE_URL") == 0;
}

runtime::Result<std::string> get_config_directory_path() {
  auto dir = config::get_config_dir();
  if (!dir.ok()) return runtime::Result<std::string>::failure("Failed to get config directory: " + dir.error());
  return utils::lossy_utf8(dir->string());
}

runtime::Result<std::string> setup_application(const config::SetupConfig& config) {
  auto db_path = chosen_database_path(config);
  if (!db_path.ok()) return db_path;
  if (auto folder = prepare_database_folder(*db_path); !folder.ok()) return runtime::Error{folder.error()};
  if (config.private_key) {
    kLog.warn("Legacy private key detected in setup config - skipping for security. Use encrypted storage instead.");
  }
  if (auto url = check_rpc_url(config); !url.ok()) return runtime::Error{url.error()};
  // Settings that cannot be read stop the setup before the database is made.
  {
    runtime::Result<config::ConfigMap> settings = config::load_config();
    if (!settings.ok()) return runtime::Error{settings.error()};
    wallet::wipe(*settings);
  }
  // The settings name the database only once it opened.
  {
    auto database = database::Database::open(*db_path);
    if (!database.ok()) return runtime::Result<std::string>::failure("Failed to initialize database: " + database.error());
  }
  auto entries = write_settings(*db_path, config);
  if (!entries.ok()) return runtime::Error{entries.error()};
  if (auto exported = export_entries(*entries); !exported.ok()) return runtime::Error{exported.error()};
  if (!start_post_setup_initialization()) {
    kLog.debug("No post-setup initialisation registered: the application object is not rebuilt");
  }
  return std::string(kSetupCompleted);
}

}  // namespace quorvel::commands
