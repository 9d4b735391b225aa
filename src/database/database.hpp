#pragma once

#include <optional>
#include <string>

#include <SQLiteCpp/Database.h>

#include "runtime/result.hpp"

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

  SQLite::Database db_;
};

}  // namespace quorvel::database
