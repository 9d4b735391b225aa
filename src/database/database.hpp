// The SQLite store and the pool of workers in front of it: tables, queries and write groups.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "config/strategy_config.hpp"
#include "config/trading_config.hpp"
#include "database/custom_query.hpp"
#include "database/raw_transaction.hpp"
#include "database/statement_cache.hpp"
#include "database/stored_token.hpp"
#include "database/token_metadata.hpp"
#include "database/token_results.hpp"
#include "database/trade_results.hpp"
#include "indicators/candle.hpp"
#include "records/token_data.hpp"
#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::database {

class LogCheckpoints;
struct LogCheckpointLimits;

// The access object of quorvel.db: exactly one SQLite connection, used by one
// thread at a time. Every method is synchronous and works on that connection;
// an error is SQLite's text.
class Database {
 public:
  // Opens the file at `path` (created with mode 0600 when missing) and brings
  // its schema up to date. Safe to repeat on a file that is already current.
  static runtime::Result<Database> open(const std::string& path);

  Database(Database&&) = default;
  Database& operator=(Database&& other) noexcept;

  // Steps of the opening, public so that each can be run again on its own.
  runtime::Status backfill_final_pnl();
  void run_column_migrations();
  runtime::Status migrate_add_strategy_column();
  runtime::Status init_config_tables();

  // Strategy rows and the active strategy. Absent rows are empty optionals.
  runtime::Result<std::optional<std::string>> get_active_strategy();
  runtime::Status set_active_strategy(const std::string& name);
  runtime::Result<std::optional<config::StrategyParameters>> get_strategy_config(const std::string& name);
  // In ascending byte order of the names.
  runtime::Result<std::vector<std::pair<std::string, config::StrategyParameters>>> get_all_strategy_configs();
  // Replaces the row, keeping its first `created_at`.
  runtime::Status save_strategy_config(const std::string& name, const config::StrategyParameters& parameters);

  // Row 1 of the global trading configuration.
  runtime::Result<std::optional<config::GlobalTradingConfig>> get_global_trading_config();
  runtime::Status save_global_trading_config(const config::GlobalTradingConfig& config);
  // {"active_strategy", "global_config", "strategy_configs"}, putting back a
  // missing global row or an empty strategy table on the way.
  runtime::Result<nlohmann::json> get_trading_configuration();

  // Key-value configuration (table `config`).
  runtime::Result<std::optional<std::string>> get_config_value(const std::string& key);
  runtime::Status store_wallet_sol_balance(double balance);
  // Starting balance of the current trading mode, in SOL.
  runtime::Result<std::optional<double>> get_initial_balance();
  runtime::Status store_initial_balance(double amount);
  // The real wallet's starting balance, whatever mode is configured.
  runtime::Status store_real_initial_balance(double amount);

  // ---- Trades. Open means status 'open' or 'partial', compared exactly.
  // Lists are built whole or not at all: the first row that fails to read
  // fails the call.

  // Open, then partial, then closed trades, for the front end.
  runtime::Result<std::vector<records::TradeRecord>> list_trades();
  runtime::Result<std::vector<records::TradeRecord>> get_all_open_trades();
  runtime::Result<std::vector<records::TradeRecord>> get_open_trades_for_mint(const std::string& mint);
  runtime::Result<std::optional<records::TradeRecord>> get_trade_by_id(const std::string& trade_id);
  // Newest closed first; with an age, only those closed within it.
  runtime::Result<std::vector<records::TradeRecord>> get_closed_trades(std::optional<std::int32_t> max_age_days);
  runtime::Result<std::int32_t> get_open_trades_count();
  runtime::Result<std::vector<std::string>> get_active_trade_mints();
  // Clears the live score and MACD signal (of open trades only, when asked).
  static std::vector<records::TradeRecord> enrich_trades_with_scores(std::vector<records::TradeRecord> trades,
                                                                     bool keep_closed);
  runtime::Result<std::uint64_t> delete_trade(const std::string& trade_id);
  runtime::Status update_trade_from_cache(const records::TradeRecord& trade);
  // Closed (or 'stemps') trades, optionally of one mode, newest closed first.
  runtime::Result<std::int64_t> get_closed_trades_count(const std::optional<std::string>& mode);
  runtime::Result<std::vector<records::TradeRecord>> get_closed_trades_paginated(std::uint64_t page, std::uint64_t page_size,
                                                                         const std::optional<std::string>& mode);

  // Stores a new trade while the open and pending trades stay below the
  // configured limit and `max_trades_per_token`; an id already stored is an
  // error.
  runtime::Status insert_trade_with_limit_check(const records::TradeRecord& trade, std::uint64_t max_trades_per_token);
  // Sets the execution figures and status of a pending or unsettled trade;
  // inserts the trade when its row is gone.
  runtime::Status finalize_pending_trade(const records::TradeRecord& trade);

  // Real trades whose swap was sent but whose outcome is not known yet
  // (status 'unsettled'), oldest first. They hold their place under the
  // limits as pending ones do until the chain settles them.
  runtime::Result<std::vector<records::TradeRecord>> get_unsettled_trades();
  // A pending trade becomes unsettled, keeping `signature` when one is given;
  // rows changed.
  runtime::Result<std::uint64_t> mark_trade_unsettled(const std::string& trade_id, const std::optional<std::string>& signature);
  // At start-up no swap is under way: every pending trade is unsettled.
  runtime::Result<std::uint64_t> unsettle_pending_trades();

  // Live figures of the mint's open trades at a new price; rows changed.
  runtime::Result<std::uint64_t> update_live_data(const std::string& mint, double current_price);
  // The sell engine's price write-back of one open or partial trade; a partly
  // sold trade's profit counts what its steps made (changes 0 rows when the
  // trade is closed or gone).
  runtime::Result<std::uint64_t> update_trade_current_price(const std::string& trade_id, double current_price,
                                                   double change_pct);
  // The pending steps whose target the profit has reached, in stored order.
  runtime::Result<std::vector<records::TradeStep>> get_pending_steps(const std::string& trade_id, double current_pct);
  runtime::Result<double> get_trade_amount_sol(const std::string& trade_id);
  runtime::Result<std::int64_t> get_trade_open_date(const std::string& trade_id);
  runtime::Result<std::string> get_trade_mint(const std::string& trade_id);
  runtime::Result<TradeAmounts> get_trade_amounts(const std::string& trade_id);
  runtime::Result<std::int64_t> count_token_metadata();

  // Records one take-profit sale; the trade becomes 'partial' or 'closed'.
  runtime::Status execute_take_profit_step(const std::string& trade_id, const std::string& step_id, double sell_price,
                                  double sol_received, const std::optional<std::string>& sell_response_raw,
                                  std::optional<double> fee_sol);
  runtime::Result<double> calculate_step_sell_amount(const std::string& trade_id, double percentage, double factor);

  // Closes that change an open trade only, atomically, and fail when the
  // trade is no longer open. For a trade that take-profit steps partly sold,
  // `close_trade` takes its caller's figures as those of the tokens sold now
  // and stores the whole trade's (see `partly_sold_close`).
  runtime::Status close_trade(const std::string& trade_id, double sell_price, double change_pct, double pnl,
                     const std::string& close_reason, const std::optional<std::string>& sell_fees_breakdown,
                     double effective_sell_price, double total_fees_sol, double net_pnl,
                     const std::optional<std::string>& sell_response_raw);
  runtime::Result<std::uint64_t> close_trade_by_id(const std::string& trade_id, double sell_price, std::int64_t close_date,
                                          const std::string& reason);
  // Closes by mint, answering the ids that were 'open' when the call began.
  runtime::Result<std::vector<std::string>> close_open_trade_by_mint_with_snapshot(const std::string& mint, double sell_price,
                                                                          std::int64_t close_date,
                                                                          const std::optional<std::string>& sell_snapshot);
  runtime::Result<std::vector<std::string>> close_trade_with_snapshot_and_reason(const std::string& mint, double sell_price,
                                                                        std::int64_t close_date,
                                                                        const std::optional<std::string>& sell_snapshot,
                                                                        const std::string& reason);
  runtime::Result<std::uint64_t> force_close_trades_token_removed(const std::string& mint, std::int64_t close_date);
  runtime::Result<std::uint64_t> close_trades_of_deleted_token(const std::string& mint);
  runtime::Result<std::vector<std::string>> get_stale_open_trade_ids();
  // Closes the open trades of every mint not listed (all when the list is
  // empty) at their last price; answers the ids closed.
  runtime::Result<std::vector<std::string>> auto_close_blocked_trades(const std::vector<std::string>& active_mints);

  runtime::Result<TradingCacheData> load_trading_cache();
  runtime::Result<TradeStats> get_trade_stats(const std::optional<std::string>& mode);

  // The unlocked wallet's SOL balance from the JSON-RPC providers; the
  // reason ("Wallet not unlocked", the providers' error, ...) when it cannot
  // be had.
  runtime::Result<double> fetch_real_wallet_balance();
  // The same; 0.0, with a log line, whenever it cannot be had.
  double get_real_wallet_balance();

  // ---- Token data: metadata rows, stored trades, figures read from them and
  // their cleanup. Times are milliseconds from runtime::synced_now_ms.

  // A whole metadata row, replaced when the mint is stored already.
  runtime::Status insert_token_metadata(const TokenMetadata& metadata);
  // In one transaction; a record that fails is skipped. The count stored.
  runtime::Result<std::uint64_t> batch_insert_token_metadata(const std::vector<TokenMetadata>& tokens);
  // Every column; unreadable lenient columns take their defaults.
  runtime::Result<std::optional<TokenMetadata>> get_token_metadata(const std::string& mint);
  // Without `decimals` and `mayhem_mode` (9 and false), stricter reads.
  runtime::Result<std::optional<TokenMetadata>> fetch_token_metadata(const std::string& mint);
  // get_token_metadata of each of `mints`, in their order, in one read.
  runtime::Result<std::vector<std::optional<TokenMetadata>>> get_token_metadata_of(const std::vector<std::string>& mints);
  // Ordered by mint.
  runtime::Result<std::vector<TokenMetadata>> get_all_token_metadata();
  runtime::Result<std::vector<std::string>> list_metadata_mints();
  runtime::Result<bool> check_token_exists_in_metadata(const std::string& mint);
  // One entry per mint, in order; an unreadable count reads as false.
  std::vector<TokenPresence> diagnostic_check(const std::vector<std::string>& mints);
  // Buys stored for the mint in its creation block, into `bundle_count`;
  // what was stored, none when the mint has no creation block.
  runtime::Result<std::optional<BundleBuys>> calculate_bundle_count(const std::string& mint);

  // The record's own `inserted_at` is replaced by now.
  runtime::Status insert_raw_transaction(const RawTransaction& transaction);
  // In one transaction; a record that fails is skipped. The count stored.
  runtime::Result<std::uint64_t> batch_insert_raw_transactions(const std::vector<RawTransaction>& transactions);
  // Newest first, with display texts.
  runtime::Result<std::vector<RawTransaction>> get_recent_transactions(std::uint64_t limit);
  // Newest first unless `descending` is false.
  runtime::Result<std::vector<RawTransaction>> get_transactions_by_mint(const std::string& mint, std::uint64_t limit,
                                                               std::optional<bool> descending);
  // get_transactions_by_mint (newest first) of each of `mints`, in their
  // order, in one read.
  runtime::Result<std::vector<std::vector<RawTransaction>>> get_transactions_by_mints(const std::vector<std::string>& mints,
                                                                            std::uint64_t limit);
  // Both of the above for `mints`, each token with its row and its trades.
  runtime::Result<std::vector<StoredToken>> get_stored_tokens(const std::vector<std::string>& mints, std::uint64_t limit);
  // The mints among `mints` with at least one stored trade, in their order,
  // in one read.
  runtime::Result<std::vector<std::string>> mints_with_transactions(const std::vector<std::string>& mints);
  // The same, counting only trades stored with a time stamp at or after `since`.
  runtime::Result<std::vector<std::string>> mints_with_transactions_since(const std::vector<std::string>& mints,
                                                                 std::int64_t since);
  // Oldest first, with blocks.
  runtime::Result<std::vector<RawTransaction>> get_all_transactions_for_mint(const std::string& mint);
  runtime::Result<std::optional<TransactionSpan>> get_token_transaction_timestamps(const std::string& mint);
  runtime::Result<BuySellCounts> get_buy_sell_counts_1m(const std::string& mint);
  runtime::Result<BuySellTotals> get_total_buy_sell_counts(const std::string& mint);
  // Counts of every mint traded in the last hour; only a debug line stays.
  runtime::Status update_buy_sell_metrics();

  // Internal statements only: the text must be a constant of the caller, the
  // values come as ?1..?n. One statement; with ReadOnly it must not write.
  runtime::Result<std::vector<nlohmann::json>> execute_custom_query(ConstantSql sql, const std::vector<SqlValue>& parameters,
                                                           QueryAccess access);
  // The same statement rules; each row is handed to `visit` as it is read,
  // for callers that map many rows into a form of their own.
  runtime::Status visit_custom_query(ConstantSql sql, const std::vector<SqlValue>& parameters, QueryAccess access,
                            const std::function<void(const QueryRow&)>& visit);
  // One constant statement that returns no rows, values bound as ?1..?n;
  // the rows it changed.
  runtime::Result<std::uint64_t> execute_statement(ConstantSql sql, const std::vector<SqlValue>& parameters);
  // Runs `steps` inside one BEGIN IMMEDIATE transaction: committed when they
  // succeed, rolled back when they or the commit fail.
  runtime::Status in_immediate_transaction(const std::function<runtime::Status()>& steps);

  // The write worker's groups: one transaction (holding the write lock from
  // its start) around many writes.
  runtime::Status begin_write_group();
  // False once SQLite has ended the transaction (a full disk, RAISE(ROLLBACK)).
  bool in_open_transaction();
  runtime::Status commit_write_group();
  // Undoes a transaction left open (a group's, or one a failed rollback
  // left); false when it stays open all the same.
  bool roll_back_open_transaction();
  // For the connection that takes a stream of commits: its log's
  // checkpoints run on a thread of their own (log_checkpoints.hpp).
  runtime::Status checkpoint_log_in_background(const LogCheckpointLimits& limits);

  runtime::Result<TokenCountStats> get_token_stats();
  runtime::Result<std::optional<ObvReading>> get_obv_and_ma_obv(const std::string& mint, std::uint64_t period);
  // Absent when the newest price, or every price, is not positive.
  std::optional<PriceStats> get_token_price_stats(const std::string& mint);
  // The newest price against the first positive one, percent (a fall is
  // negative), as the cache's price change; 0 without a positive price.
  double get_token_price_change(const std::string& mint);
  // Whole minutes since the newest trade at exactly `peak_price`.
  std::optional<std::int64_t> get_time_since_price_peak(const std::string& mint, double peak_price);
  // Whether `wallet` sold the mint in the last `minutes`.
  runtime::Result<bool> check_dev_sold(const std::string& mint, const std::string& wallet, std::int64_t minutes);
  // True when the token counts as inactive and may be cleaned up.
  bool get_token_activity(const std::string& mint);

  // Records of the radar built from metadata alone.
  runtime::Result<std::optional<records::TokenData>> get_live_token_data_by_mint(const std::string& mint,
                                                                     std::optional<double> sol_usd_price);
  // Every token with metadata traded in the last 24 hours, newest fetch first.
  runtime::Result<std::vector<records::TokenData>> get_live_tokens_data(std::optional<double> sol_usd_price);
  // The mints of that list, in no defined order, without building a record.
  runtime::Result<std::vector<std::string>> get_live_token_mints();
  // Those of `mints` traded in the last 24 hours, whether their metadata is
  // stored yet or not, in their order.
  runtime::Result<std::vector<std::string>> get_traded_mints_among(const std::vector<std::string>& mints);

  // Cleanups. None of them removes the metadata of a mint with an open or
  // partial trade unless it closes those trades first.
  runtime::Status clear_all_data();
  runtime::Result<std::uint64_t> cleanup_old_data(std::int64_t retention_hours, std::int64_t keep_recent_tokens);
  runtime::Result<CleanupCounts> cleanup_to_best_tokens(std::uint64_t target);
  runtime::Result<std::uint64_t> cleanup_inactive_tokens(std::int64_t inactive_minutes);
  runtime::Result<std::vector<std::string>> get_inactive_tokens_list(std::int64_t inactive_minutes);
  runtime::Result<std::vector<std::string>> preview_inactive_tokens(std::int64_t inactive_minutes);
  runtime::Result<std::uint64_t> cleanup_orphaned_features();
  runtime::Result<CleanupCounts> cleanup_by_mint_list(const std::vector<std::string>& mints);
  runtime::Status delete_archived_token(const std::string& mint);
  runtime::Result<OrphanedTrades> cleanup_orphaned_trades();
  runtime::Result<std::uint64_t> cleanup_tokens_without_history();
  // At most 15,000 of the oldest rows per call.
  runtime::Result<std::uint64_t> cleanup_old_transactions_aggressive(std::int64_t older_than_hours);

 private:
  // How long a statement waits for another connection's lock.
  static constexpr int kBusyTimeoutMs = 5000;

  explicit Database(SQLite::Database connection) : db_(std::move(connection)) {}

  // Runs a kept statement that takes no parameters.
  runtime::Status run_kept(std::string_view text);

  runtime::Status create_main_tables();
  runtime::Status create_indexes();
  // Creation rows that an older version stored with the stream's own unit.
  void store_creation_times_in_ms();
  runtime::Status migrate_strategy_parameters();

  // Whether the mint has a trade that is 'open' or 'partial'.
  runtime::Result<bool> has_open_trades(const std::string& mint);
  // The first steps of the inactive-token scans: the oldest tokens fetched
  // before the period, or none while the period is short or the stream quiet.
  runtime::Result<std::vector<std::string>> inactive_candidates(std::int64_t inactive_minutes);

  // Before the connection, so that its commit hook outlives it.
  std::shared_ptr<LogCheckpoints> checkpoints_;
  SQLite::Database db_;
  // After the connection, so that its statements are finalised before it closes.
  StatementCache statements_;
};

}  // namespace quorvel::database
