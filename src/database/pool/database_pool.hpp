#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/trading_configuration.hpp"
#include "database/pool/db_operation.hpp"
#include "database/stored_token.hpp"
#include "runtime/channel.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {

// What a caller sees when its operation could not be sent or was dropped.
struct PoolTexts {
  const char* disconnected;
  const char* cancelled;
};

inline constexpr const char* kPoolDisconnected = "Database pool disconnected";
inline constexpr const char* kPoolNotAvailable = "Database pool not available";
inline constexpr const char* kOperationCancelled = "Database operation cancelled";
inline constexpr PoolTexts kPlainTexts{kPoolDisconnected, kOperationCancelled};

struct KeptInMemory;
class QueuedTrades;
class QueuedRowChanges;

// The road to quorvel.db after start-up: one channel to the read worker and
// one to the write worker, each worker on its own thread and connection.
// Copies send into the same two channels; every method may be called from
// any number of tasks at once. Writes answer only after they committed.
class DatabasePool {
 public:
  using Channel = runtime::Channel<DbOperation>;
  using Sender = Channel::Sender;

  // `kept` only with a write worker that keeps it in step.
  DatabasePool(Sender write_tx, Sender read_tx, std::shared_ptr<KeptInMemory> kept = nullptr);
  // Out of line, with send_operation: copying or dropping a sender reaches
  // the channel's queue of operations, whose variant is dear to instantiate.
  DatabasePool(const DatabasePool& other);
  DatabasePool(DatabasePool&& other) noexcept;
  DatabasePool& operator=(const DatabasePool& other);
  DatabasePool& operator=(DatabasePool&& other) noexcept;
  ~DatabasePool();

  // Opens two connections on `path` and starts the write worker, the write
  // channel's health monitor and the read worker, in that order. Must run
  // with the task runtime started. The error is the opening's own.
  static runtime::Result<DatabasePool> create(const std::string& path);

  Sender& write_tx() const { return write_tx_; }
  Sender& read_tx() const { return read_tx_; }
  // The rows the hot path reads from memory; none on a pool made without them.
  KeptInMemory* kept_in_memory() const { return kept_.get(); }

  // Puts one operation on `channel`. Defined for every operation in one unit
  // (pool_send.cpp): building the operation variant instantiates its
  // machinery for every alternative, too dear to repeat in each caller.
  template <class Op>
  static runtime::Status send_operation(Sender& channel, Op operation);

  // Sends one operation built from `args` and a fresh reply, and waits for
  // the reply without a limit.
  template <class Op, class... Args>
  runtime::Task<runtime::Result<typename decltype(Op::reply)::value_type>> ask(Sender& channel, PoolTexts texts,
                                                                       Args... args) const {
    using T = typename decltype(Op::reply)::value_type;
    auto [tx, rx] = runtime::OneShot<runtime::Result<T>>::make();
    const runtime::Status sent = send_operation(channel, Op{std::move(args)..., Reply<T>(std::move(tx))});
    if (!sent.ok()) co_return runtime::Result<T>::failure(texts.disconnected);
    runtime::Result<runtime::Result<T>> reply = co_await rx.recv();
    if (!reply.ok()) co_return runtime::Result<T>::failure(texts.cancelled);
    co_return std::move(reply).value();
  }
  template <class Op, class... Args>
  runtime::Task<runtime::Result<typename decltype(Op::reply)::value_type>> read(Args... args) const {
    return ask<Op>(read_tx_, kPlainTexts, std::move(args)...);
  }
  template <class Op, class... Args>
  runtime::Task<runtime::Result<typename decltype(Op::reply)::value_type>> write(Args... args) const {
    return ask<Op>(write_tx_, kPlainTexts, std::move(args)...);
  }

  // As write(), but the call itself queues the operation, so that writes
  // queued one after the other commit in that order while their caller goes
  // on; the task only waits for the reply.
  template <class Op, class... Args>
  runtime::Task<runtime::Result<typename decltype(Op::reply)::value_type>> queue_write(Args... args) const {
    using T = typename decltype(Op::reply)::value_type;
    auto [tx, rx] = runtime::OneShot<runtime::Result<T>>::make();
    const runtime::Status sent = send_operation(write_tx_, Op{std::move(args)..., Reply<T>(std::move(tx))});
    return reply_of<T>(sent.ok(), std::move(rx));
  }
  template <class T>
  static runtime::Task<runtime::Result<T>> reply_of(bool sent, typename runtime::OneShot<runtime::Result<T>>::Receiver rx) {
    if (!sent) co_return runtime::Result<T>::failure(kPlainTexts.disconnected);
    runtime::Result<runtime::Result<T>> reply = co_await rx.recv();
    if (!reply.ok()) co_return runtime::Result<T>::failure(kPlainTexts.cancelled);
    co_return std::move(reply).value();
  }

  // Runs `work(Database&) -> Result<T>` once on a worker's connection. Not a
  // coroutine itself, so no coroutine frame holds the closure.
  template <class T, class F>
  runtime::Task<runtime::Result<T>> with_connection(Sender& channel, PoolTexts texts, F work, bool reads_only = false) const {
    auto [tx, rx] = runtime::OneShot<runtime::Result<T>>::make();
    auto job = make_connection_job([work = std::move(work), reply = std::move(tx)](Database& db) mutable {
      (void)reply.send(work(db));
    });
    return run_connection_job<T>(channel, texts, op::WithConnection{std::move(job), reads_only}, std::move(rx));
  }
  template <class T>
  static runtime::Task<runtime::Result<T>> run_connection_job(Sender& channel, PoolTexts texts, op::WithConnection job,
                                                     typename runtime::OneShot<runtime::Result<T>>::Receiver rx) {
    const runtime::Status sent = send_operation(channel, std::move(job));
    if (!sent.ok()) co_return runtime::Result<T>::failure(texts.disconnected);
    runtime::Result<runtime::Result<T>> reply = co_await rx.recv();
    if (!reply.ok()) co_return runtime::Result<T>::failure(texts.cancelled);
    co_return std::move(reply).value();
  }

  // ---- Trades.
  // All zeros on any failure.
  runtime::Task<TradeStats> get_trade_stats() const;
  runtime::Task<runtime::Result<TradeStats>> get_trade_stats_by_mode(std::string mode) const;
  runtime::Task<runtime::Result<std::optional<records::TradeRecord>>> get_trade_by_id(std::string trade_id) const;
  runtime::Task<runtime::Result<std::optional<std::pair<records::TradeRecord, std::vector<records::TradeStep>>>>> get_trade(
      std::string trade_id) const;
  runtime::Task<runtime::Result<TradeList>> get_open_trades() const;
  runtime::Task<runtime::Result<TradeList>> get_all_open_trades() const;
  runtime::Task<runtime::Result<std::int32_t>> get_open_trades_count() const;
  runtime::Task<runtime::Result<TradeList>> get_open_trades_for_mint(std::string mint) const;
  // The mints with an open or partial trade, each once.
  runtime::Task<runtime::Result<std::vector<std::string>>> get_active_trade_mints() const;
  // "Database operation failed" when the reply cannot be had.
  runtime::Task<runtime::Result<TradeList>> get_trades_by_mint(std::string mint) const;
  runtime::Task<runtime::Result<TradeList>> get_closed_trades(std::optional<std::uint32_t> days) const;
  runtime::Task<runtime::Result<std::int64_t>> get_closed_trades_count() const;
  runtime::Task<runtime::Result<std::int64_t>> get_closed_trades_count_by_mode(std::string mode) const;
  runtime::Task<runtime::Result<TradeList>> get_closed_trades_paginated(std::uint64_t page, std::uint64_t page_size) const;
  runtime::Task<runtime::Result<TradeList>> get_closed_trades_paginated_by_mode(std::uint64_t page, std::uint64_t page_size,
                                                                       std::string mode) const;
  // ListTrades, then EnrichTradesWithScores over its answer.
  runtime::Task<runtime::Result<TradeList>> list_trades() const;
  runtime::Task<runtime::Result<std::string>> insert_trade_with_limit_check(records::TradeRecord trade,
                                                                   std::uint64_t max_trades_per_token) const;
  // Opens a trade stored as 'pending' with its execution figures, with no
  // limit check; inserts it when the pending row is gone.
  runtime::Task<runtime::Status> finalize_pending_trade(records::TradeRecord trade) const;
  // As the Database methods of the same names.
  runtime::Task<runtime::Result<TradeList>> get_unsettled_trades() const;
  runtime::Task<runtime::Result<std::uint64_t>> mark_trade_unsettled(std::string trade_id,
                                                            std::optional<std::string> signature) const;
  runtime::Task<runtime::Result<std::uint64_t>> unsettle_pending_trades() const;
  runtime::Task<runtime::Status> execute_take_profit_step(TakeProfitSale sale) const;
  // The user's close of one open or partial trade at `sell_price`; the rows
  // changed. Refuses any other status with the database's text.
  runtime::Task<runtime::Result<std::uint64_t>> write_manual_close(std::string trade_id, double sell_price,
                                                          std::int64_t close_date) const;
  // write_manual_close, then with the trade read back: its mint's cached
  // open trades repriced, and the front end told ("closed-trade" and the
  // trade lists in a task of their own, then "cache-trade-closed"). A failed
  // read-back answers its error; the trade stays closed.
  runtime::Task<runtime::Result<std::uint64_t>> close_trade_by_id(std::string trade_id, double sell_price,
                                                         std::int64_t close_date) const;
  runtime::Task<runtime::Result<std::uint64_t>> delete_trade(std::string trade_id) const;
  runtime::Task<runtime::Result<std::uint64_t>> set_auto_sell_forbidden(std::string trade_id, bool forbidden) const;
  // Empties the trade table, then refreshes the front end's trade views.
  runtime::Task<runtime::Status> clear_trades() const;
  // Updates the cached open trades of the mint at a new price.
  runtime::Task<runtime::Status> update_trading_cache_for_mint(std::string mint, double price) const;

  // Closes a trade with the fees of the sale worked out here; the trade's
  // fee total becomes its stored fees plus those of the sale. 10 s deadline.
  runtime::Task<runtime::Status> close_trade(std::string trade_id, std::string reason, double sell_price, double change_pct,
                                    double pnl) const;
  // Closes a trade with the caller's fee figures. 5 s deadline.
  runtime::Task<runtime::Status> close_trade_with_fees(std::optional<std::string> sell_fees_breakdown,
                                              std::optional<std::string> sell_response_raw, std::string trade_id,
                                              std::string reason, double sell_price, double change_pct, double pnl,
                                              double effective_sell_price, double total_fees_sol,
                                              double net_pnl) const;
  // Corrections after a confirmed on-chain buy or sell.
  runtime::Task<runtime::Status> update_trade_after_real_buy(std::string trade_id, std::string signature, double buy_price,
                                                    double token_amount, double sol_amount) const;
  runtime::Task<runtime::Status> update_trade_after_real_sell(std::string trade_id, std::string signature, double sell_price,
                                                     double sol_received, double pnl_sol, double pnl_pct) const;

  // ---- Configuration.
  runtime::Task<runtime::Result<std::optional<config::GlobalTradingConfig>>> get_global_trading_config() const;
  runtime::Task<runtime::Status> save_global_trading_config(config::GlobalTradingConfig config) const;
  runtime::Task<runtime::Result<std::optional<std::string>>> get_active_strategy() const;
  runtime::Task<runtime::Status> set_active_strategy(std::string name) const;
  runtime::Task<runtime::Result<std::optional<config::StrategyParameters>>> get_strategy_config(std::string name) const;
  runtime::Task<runtime::Status> save_strategy_config(std::string name, config::StrategyParameters parameters) const;
  runtime::Task<runtime::Result<StrategyConfigList>> get_all_strategy_configs() const;
  // The three reads together, defaults in place of what is not stored.
  runtime::Task<runtime::Result<config::TradingConfiguration>> load_trading_configuration() const;
  runtime::Task<runtime::Result<std::optional<nlohmann::json>>> get_custom_config(std::string key) const;
  runtime::Task<runtime::Status> save_custom_config(std::string key, nlohmann::json config) const;
  runtime::Task<runtime::Result<std::optional<std::string>>> get_config(std::string key) const;
  runtime::Task<runtime::Status> update_config(std::string key, std::string value) const;
  runtime::Task<runtime::Result<std::optional<double>>> get_initial_balance() const;
  runtime::Task<runtime::Status> store_initial_balance(double amount) const;
  runtime::Task<runtime::Status> store_real_initial_balance(double amount) const;
  runtime::Task<runtime::Result<double>> get_real_wallet_balance() const;
  // As get_real_wallet_balance, with the reason instead of 0.0.
  runtime::Task<runtime::Result<double>> fetch_real_wallet_balance() const;
  runtime::Task<runtime::Status> update_wallet_sol_balance(double balance) const;

  // ---- Token data.
  runtime::Task<runtime::Result<std::optional<TokenMetadata>>> get_token_metadata(std::string mint) const;
  runtime::Task<runtime::Result<std::optional<TokenMetadata>>> fetch_token_metadata(std::string mint) const;
  runtime::Task<runtime::Result<std::vector<TokenMetadata>>> get_all_token_metadata() const;
  runtime::Task<runtime::Result<std::vector<std::string>>> list_metadata_mints() const;
  runtime::Task<runtime::Result<bool>> check_token_exists_in_metadata(std::string mint) const;
  runtime::Task<runtime::Status> insert_token_metadata(TokenMetadata metadata) const;
  runtime::Task<runtime::Status> update_token_decimals(std::string mint, std::uint8_t decimals) const;
  runtime::Task<runtime::Status> insert_raw_transaction(RawTransaction transaction) const;
  // A stream trade that every read of its mint's trades through the pool
  // takes in as stored, from hold_raw_transaction until its write queued by
  // queue_held_transaction commits or fails, or until it is dropped unqueued.
  // One that ends without being stored counts as a deletion of stored trades,
  // so whatever kept it reads them again.
  class HeldTransaction {
   public:
    HeldTransaction(QueuedTrades* queued, const RawTransaction& tx);
    HeldTransaction(HeldTransaction&& other) noexcept;
    HeldTransaction& operator=(HeldTransaction&&) = delete;
    ~HeldTransaction();
    void stored() { stored_ = true; }
    std::uint64_t id() const { return id_; }
    // Lets the held trade go, for the write worker to run at its commit.
    std::function<void()> release() const;

   private:
    QueuedTrades* queued_;
    std::uint64_t id_;
    bool stored_ = false;
  };
  // None on a pool that keeps no rows in memory: its reads see a trade only
  // once committed.
  std::optional<HeldTransaction> hold_raw_transaction(const RawTransaction& transaction) const;
  // Queues the insert of `transaction`, held by `held`, before it returns;
  // the task only waits for the answer.
  runtime::Task<runtime::Status> queue_held_transaction(HeldTransaction held, RawTransaction transaction) const;
  // A change of a metadata row that read_record_metadata takes in as
  // committed, from hold_dev_initial_buy (or queue_creation_block) until its
  // write commits, fails, or it is dropped unqueued.
  class HeldRowChange {
   public:
    HeldRowChange(QueuedRowChanges* changes, std::string mint);
    HeldRowChange(HeldRowChange&& other) noexcept;
    HeldRowChange& operator=(HeldRowChange&&) = delete;
    ~HeldRowChange();
    // Ends the change, for the write worker to run at its commit; it ends once.
    std::function<void()> release() const;

   private:
    QueuedRowChanges* changes_;
    std::string mint_;
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
  };
  // None on a pool that keeps no rows in memory.
  std::optional<HeldRowChange> hold_dev_initial_buy(const std::string& mint, double value) const;
  // Both queue their write before they return; the task only waits for the answer.
  runtime::Task<runtime::Status> queue_held_dev_initial_buy(HeldRowChange held, std::string mint, double value) const;
  runtime::Task<runtime::Status> queue_creation_block(std::string mint, std::uint64_t block) const;
  runtime::Task<runtime::Result<std::uint64_t>> batch_insert_raw_transactions(std::vector<RawTransaction> transactions) const;
  runtime::Task<runtime::Result<std::vector<RawTransaction>>> get_transactions_by_mint(std::string mint) const;
  runtime::Task<runtime::Result<std::vector<RawTransaction>>> get_recent_transactions(std::uint64_t limit) const;
  runtime::Task<runtime::Result<std::vector<RawTransaction>>> get_recent_transactions_by_mint(
      std::string mint, std::uint64_t limit, std::optional<bool> descending) const;
  runtime::Task<runtime::Result<std::vector<RawTransaction>>> get_all_transactions_for_mint(std::string mint) const;
  // The mints among `mints` with at least one stored trade, in one read.
  runtime::Task<runtime::Result<std::vector<std::string>>> get_mints_with_transactions(std::vector<std::string> mints) const;
  // Each of `mints`, in their order, with the trades get_transactions_by_mint
  // answers of it: one metadata read and one trade read for the whole list.
  runtime::Task<runtime::Result<std::vector<StoredToken>>> get_stored_tokens(std::vector<std::string> mints) const;
  runtime::Task<runtime::Result<std::optional<TransactionSpan>>> get_token_transaction_timestamps(std::string mint) const;
  runtime::Task<runtime::Result<double>> get_token_price_change(std::string mint) const;
  runtime::Task<runtime::Result<std::optional<PriceStats>>> get_token_price_stats(std::string mint) const;
  runtime::Task<runtime::Result<std::optional<std::int64_t>>> get_time_since_price_peak(std::string mint,
                                                                             double peak_price) const;
  runtime::Task<runtime::Result<bool>> check_dev_sold(std::string mint, std::string wallet, std::int64_t since) const;
  runtime::Task<runtime::Result<TokenCountStats>> get_token_stats() const;
  runtime::Task<runtime::Result<std::vector<records::TokenData>>> get_live_tokens_data(std::optional<double> sol_usd_price) const;
  // The mints of the live list, on the reader's connection.
  runtime::Task<runtime::Result<std::vector<std::string>>> get_live_token_mints() const;
  // Those of `mints` traded in the last 24 hours, metadata or not.
  runtime::Task<runtime::Result<std::vector<std::string>>> get_traded_mints_among(std::vector<std::string> mints) const;
  // Answers once every write queued before it has committed (or failed);
  // it writes nothing itself.
  runtime::Task<runtime::Status> wait_for_queued_writes() const;
  runtime::Task<runtime::Result<std::optional<records::TokenData>>> get_live_token_data_by_mint(
      std::string mint, std::optional<double> sol_usd_price) const;
  // Queued by the call itself, as queue_write().
  runtime::Task<runtime::Status> update_transaction_score(std::string signature, double score) const;
  // A dropped reply counts as success.
  runtime::Task<runtime::Status> update_buy_sell_metrics() const;
  // On the read connection, which refuses writes.
  runtime::Task<runtime::Result<std::vector<nlohmann::json>>> execute_custom_query(ConstantSql sql,
                                                                          std::vector<SqlValue> parameters) const;

  // ---- Cleanup.
  runtime::Task<runtime::Result<CleanupCounts>> cleanup_by_mint_list(std::vector<std::string> mints) const;
  runtime::Task<runtime::Result<std::uint64_t>> cleanup_old_data(std::int64_t retention_hours,
                                                        std::int64_t keep_recent_tokens) const;
  runtime::Task<runtime::Status> delete_token_completely(std::string mint) const;
  // Empties trades and token data, then refreshes the front end's views.
  runtime::Task<runtime::Status> clear_all_data() const;

 private:
  runtime::Task<runtime::Status> wait_for_held_trades_of(const std::string& mint) const;

  // Sending does not change the pool; the channel's own lock guards it.
  mutable Sender write_tx_;
  mutable Sender read_tx_;
  std::shared_ptr<KeptInMemory> kept_;
};

}  // namespace quorvel::database
