#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "database/trade_results.hpp"
#include "modules/trade_record.hpp"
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

  // ---- Trades. Open means status 'open' or 'partial', compared exactly.
  // Lists are built whole or not at all: the first row that fails to read
  // fails the call.

  // Open, then partial, then closed trades, for the front end.
  Result<std::vector<modules::TradeRecord>> list_trades();
  Result<std::vector<modules::TradeRecord>> get_all_open_trades();
  Result<std::vector<modules::TradeRecord>> get_open_trades_for_mint(const std::string& mint);
  Result<std::optional<modules::TradeRecord>> get_trade_by_id(const std::string& trade_id);
  // Newest closed first; with an age, only those closed within it.
  Result<std::vector<modules::TradeRecord>> get_closed_trades(std::optional<std::int32_t> max_age_days);
  Result<std::int32_t> get_open_trades_count();
  Result<std::vector<std::string>> get_active_trade_mints();
  // Clears the live score and MACD signal (of open trades only, when asked).
  static std::vector<modules::TradeRecord> enrich_trades_with_scores(std::vector<modules::TradeRecord> trades,
                                                                     bool keep_closed);
  Result<std::uint64_t> delete_trade(const std::string& trade_id);
  Status update_trade_from_cache(const modules::TradeRecord& trade);
  // Closed (or 'stemps') trades, optionally of one mode, newest closed first.
  Result<std::int64_t> get_closed_trades_count(const std::optional<std::string>& mode);
  Result<std::vector<modules::TradeRecord>> get_closed_trades_paginated(std::uint64_t page, std::uint64_t page_size,
                                                                         const std::optional<std::string>& mode);

  // Stores a new trade while the open trades stay below the configured limit
  // and `max_trades_per_token`; an id already stored is an error.
  Status insert_trade_with_limit_check(const modules::TradeRecord& trade, std::uint64_t max_trades_per_token);

  // Live figures of the mint's open trades at a new price; rows changed.
  Result<std::uint64_t> update_live_data(const std::string& mint, double current_price);
  // The pending steps whose target the profit has reached, in stored order.
  Result<std::vector<modules::TradeStep>> get_pending_steps(const std::string& trade_id, double current_pct);
  Result<double> get_trade_amount_sol(const std::string& trade_id);
  Result<std::int64_t> get_trade_open_date(const std::string& trade_id);
  Result<std::string> get_trade_mint(const std::string& trade_id);
  Result<TradeAmounts> get_trade_amounts(const std::string& trade_id);
  Result<std::int64_t> count_token_metadata();

  // Records one take-profit sale; the trade becomes 'partial' or 'closed'.
  Status execute_take_profit_step(const std::string& trade_id, const std::string& step_id, double sell_price,
                                  double sol_received, const std::optional<std::string>& sell_response_raw,
                                  std::optional<double> fee_sol);
  Result<double> calculate_step_sell_amount(const std::string& trade_id, double percentage, double factor);

  // Closes that change an open trade only, atomically, and fail when the
  // trade is no longer open.
  Status close_trade(const std::string& trade_id, double sell_price, double change_pct, double pnl,
                     const std::string& close_reason, const std::optional<std::string>& sell_fees_breakdown,
                     double effective_sell_price, double total_fees_sol, double net_pnl,
                     const std::optional<std::string>& sell_response_raw);
  Result<std::uint64_t> close_trade_by_id(const std::string& trade_id, double sell_price, std::int64_t close_date,
                                          const std::string& reason);
  // Closes by mint, answering the ids that were 'open' when the call began.
  Result<std::vector<std::string>> close_open_trade_by_mint_with_snapshot(const std::string& mint, double sell_price,
                                                                          std::int64_t close_date,
                                                                          const std::optional<std::string>& sell_snapshot);
  Result<std::vector<std::string>> close_trade_with_snapshot_and_reason(const std::string& mint, double sell_price,
                                                                        std::int64_t close_date,
                                                                        const std::optional<std::string>& sell_snapshot,
                                                                        const std::string& reason);
  Result<std::uint64_t> force_close_trades_token_removed(const std::string& mint, std::int64_t close_date);
  Result<std::uint64_t> close_trades_of_deleted_token(const std::string& mint);
  Result<std::vector<std::string>> get_stale_open_trade_ids();
  // Closes the open trades of every mint not listed (all when the list is
  // empty) at their last price; answers the ids closed.
  Result<std::vector<std::string>> auto_close_blocked_trades(const std::vector<std::string>& active_mints);

  Result<TradingCacheData> load_trading_cache();
  Result<TradeStats> get_trade_stats(const std::optional<std::string>& mode);

  // The unlocked wallet's SOL balance from the JSON-RPC providers; 0.0, with
  // a log line, whenever it cannot be had.
  double get_real_wallet_balance();

 private:
  explicit Database(SQLite::Database connection) : db_(std::move(connection)) {}

  Status create_main_tables();
  Status create_indexes();
  Status migrate_strategy_parameters();

  SQLite::Database db_;
};

}  // namespace quorvel::database
