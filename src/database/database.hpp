#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "strategy/strategy_config.hpp"
#include "strategy/trading_config.hpp"

namespace quorvel::database {

// The access object of quorvel.db: exactly one SQLite connection, used by one
// thread at a time. Every method is synchronous and works on that connection;
// an error is SQLite's text.
class Database {
 public:
  // Opens the file at `path` (created with mode 0600 when missing) and brings
  // its schema up to date. Safe to repeat on a file that is already current.
  static Result<Database> open(const std::string& path);

  Database(Database&&) = default;
  Database& operator=(Database&&) = default;

  // Steps of the opening, public so that each can be run again on its own.
  Status backfill_final_pnl();
  void run_column_migrations();
  Status migrate_add_strategy_column();
  Status init_config_tables();

  // Strategy rows and the active strategy. Absent rows are empty optionals.
  Result<std::optional<std::string>> get_active_strategy();
  Status set_active_strategy(const std::string& name);
  Result<std::optional<strategy::StrategyParameters>> get_strategy_config(const std::string& name);
  // In ascending byte order of the names.
  Result<std::vector<std::pair<std::string, strategy::StrategyParameters>>> get_all_strategy_configs();
  // Replaces the row, keeping its first `created_at`.
  Status save_strategy_config(const std::string& name, const strategy::StrategyParameters& parameters);

  // Row 1 of the global trading configuration.
  Result<std::optional<strategy::GlobalTradingConfig>> get_global_trading_config();
  Status save_global_trading_config(const strategy::GlobalTradingConfig& config);
  // {"active_strategy", "global_config", "strategy_configs"}, putting back a
  // missing global row or an empty strategy table on the way.
  Result<nlohmann::json> get_trading_configuration();

  // Key-value configuration (table `config`).
  Result<std::optional<std::string>> get_config_value(const std::string& key);
  Status store_wallet_sol_balance(double balance);
  // Starting balance of the current trading mode, in SOL.
  Result<std::optional<double>> get_initial_balance();
  Status store_initial_balance(double amount);

 private:
  explicit Database(SQLite::Database connection) : db_(std::move(connection)) {}

  Status create_main_tables();
  Status create_indexes();
  Status migrate_strategy_parameters();

  SQLite::Database db_;
};

}  // namespace quorvel::database
