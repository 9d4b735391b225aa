#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "database/bundle_count.hpp"
#include "database/pool/after_write_events.hpp"
#include "database/pool/kept_row_changes.hpp"
#include "database/pool/operation_table.hpp"
#include "database/pool/rows_in_memory.hpp"
#include "database/pool/trade_write_events.hpp"
#include "database/pool/worker_replies.hpp"
#include "database/pool/workers.hpp"
#include "database/pool/write_groups.hpp"
#include "database/raw_trade_deletions.hpp"
#include "events/event_emitter.hpp"
#include "log/log.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/console_line.hpp"

namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database_pool"};
const logging::Logger kDatabaseLog{"quorvel_v2_lib::database"};

using worker::answer;
using worker::answer_done;
using worker::answer_value;

constexpr ConstantSql kClearTrades = "DELETE FROM trades";
constexpr ConstantSql kSetAutoSellForbidden = "UPDATE trades SET auto_sell_forbidden = ?1 WHERE id = ?2";
constexpr ConstantSql kUpdatePartialTrade =
    "UPDATE trades SET status = ?1, realized_pnl = ?2, remaining_token_amount = ?3, total_sold_sol = ?4 "
    "WHERE id = ?5";
constexpr ConstantSql kUpdateMaxChangeById =
    "UPDATE trades SET max_change_pct = ?1 WHERE id = ?2 AND status IN ('open', 'partial') AND max_change_pct < ?1";
constexpr ConstantSql kUpdateMaxChangeByMint =
    "UPDATE trades SET max_change_pct = ?1 WHERE mint = ?2 AND status IN ('open', 'partial') "
    "AND max_change_pct < ?1";
constexpr ConstantSql kDeleteOrphanedTransactions =
    "DELETE FROM raw_transactions WHERE rowid IN (SELECT rowid FROM raw_transactions AS t "
    "WHERE NOT EXISTS (SELECT 1 FROM tokens_metadata AS m WHERE m.mint = t.mint) "
    "ORDER BY t.timestamp ASC LIMIT 10000)";
constexpr ConstantSql kUpdateDecimals = "UPDATE tokens_metadata SET decimals = ?1 WHERE mint = ?2";
constexpr ConstantSql kUpdateBondingCurveSupply =
    "UPDATE tokens_metadata SET initial_bonding_curve_supply = ?1 WHERE mint = ?2";
constexpr ConstantSql kUpdateDevInitialBuy = "UPDATE tokens_metadata SET dev_initial_buy = ?1 WHERE mint = ?2";
constexpr ConstantSql kSetCreationBlock =
    "UPDATE tokens_metadata SET creation_block = ?2 WHERE mint = ?1 AND creation_block IS NULL";
constexpr ConstantSql kUpdateTransactionScore =
    "UPDATE raw_transactions SET comprehensive_score = ?1 WHERE signature = ?2";
constexpr ConstantSql kSaveCustomConfig =
    "INSERT OR REPLACE INTO custom_configs (key, config, updated_at) VALUES (?1, ?2, ?3)";

std::string special_number(double value) {
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "inf" : "-inf";
}

template <class T>
Result<void> done(Result<T> outcome) {
  if (!outcome.ok()) return Error{outcome.error()};
  return {};
}

template <class T>
Result<std::uint64_t> count_of(Result<std::vector<T>> outcome) {
  if (!outcome.ok()) return Error{outcome.error()};
  return static_cast<std::uint64_t>(outcome->size());
}

void start(runtime::Task<void> task) { runtime::spawn(std::move(task)); }

// The close's own follow-ups, once the row is committed: the cached price,
// then the front end's "cache-trade-closed".
runtime::Task<void> close_follow_ups(CloseFollowUp follow_up, std::string trade_id) {
  co_await refresh_cache_price_after_update(*follow_up.pool, follow_up.mint, follow_up.label, follow_up.price);
  co_await emit_cache_trade_closed(*follow_up.pool, std::move(trade_id));
}

std::string debug_outcome(const Status& outcome) {
  return outcome.ok() ? "Ok(())" : "Err(" + nlohmann::json(outcome.error()).dump() + ")";
}

// A grouped write whose only follow-up is its caller's answer.
template <class Op, class R>
StagedWrite answered_after_commit(Op& operation, Result<R> outcome) {
  return {[&operation, outcome = std::move(outcome)]() mutable { (void)answer(operation, std::move(outcome)); }};
}

void reject_non_finite(const char* subject, double value, const std::string& of) {
  utils::print_console_line(fmt::format("⚠️ [DEFENSIVE] Rejecting invalid max_change_pct value (NaN/Infinity): {} for {} {}",
                                        special_number(value), subject, of));
}

struct WriteWorker;

// The operations the worker stages (WriteWorker::stage): each writes at most
// one statement's changes and shows nothing outside until after_commit, so it
// may share a transaction, and SQLite undoing its statement when it fails
// leaves what its own failure leaves.
template <class Op, class Worker = WriteWorker>
constexpr bool staged_write = requires(Worker& w, Op& o) { w.stage(o); };

struct WriteWorker {
  Database& db;
  StatsAfterWrites stats;

  void serve(op::ExecuteTradeStep& o) { (void)answer(o, execute_step(o.sale)); }
  void serve(op::ExecuteTakeProfitStep& o) { (void)answer(o, execute_step(o.sale)); }
  Status execute_step(const TakeProfitSale& s) {
    return db.execute_take_profit_step(s.trade_id, s.step_id, s.sell_price, s.sol_received, s.sell_response_raw,
                                       s.fee_sol);
  }

  void serve(op::SaveCustomConfig& o) {
    utils::print_console_line(fmt::format("🔧 [WRITE WORKER] Processing SaveCustomConfig for key: {}", o.key));
    std::string text;
    try {
      text = o.config.dump();
    } catch (const nlohmann::json::exception&) {
      text.clear();
    }
    utils::print_console_line(fmt::format("🔧 [WRITE WORKER] Config JSON: {}", text));
    Status outcome = done(db.execute_statement(kSaveCustomConfig, {o.key, text, runtime::synced_now_ms()}));
    if (outcome.ok()) {
      utils::print_console_line(fmt::format("✅ [WRITE WORKER] Database insert successful for key: {}", o.key));
    } else {
      outcome = Status::failure(error_prefix_of<op::SaveCustomConfig> + outcome.error());
      utils::print_console_line(fmt::format("❌ [WRITE WORKER] Database insert failed for key {}: {}", o.key, outcome.error()));
    }
    utils::print_console_line("🔧 [WRITE WORKER] Sending reply...");
    (void)o.reply.send(std::move(outcome));
    utils::print_console_line("✅ [WRITE WORKER] Reply sent for SaveCustomConfig");
  }

  void serve(op::InsertTradeWithLimitCheck& o) {
    const Status inserted = db.insert_trade_with_limit_check(o.trade, o.max_trades_per_token);
    if (!inserted.ok()) {
      (void)worker::fail(o, inserted.error());
      return;
    }
    (void)answer_value(o, o.trade.id);
  }
  void serve(op::FinalizePendingTrade& o) { (void)answer(o, db.finalize_pending_trade(o.trade)); }
  void serve(op::CloseTradeWithSnapshot& o) {
    (void)answer(o, count_of(db.close_open_trade_by_mint_with_snapshot(o.mint, o.sell_price, o.close_date,
                                                                      o.sell_snapshot)));
  }
  void serve(op::CloseTradeWithSnapshotAndReason& o) {
    (void)answer(o, count_of(db.close_trade_with_snapshot_and_reason(o.mint, o.sell_price, o.close_date,
                                                                    o.sell_snapshot, o.reason)));
  }

  void serve(op::CloseTrade& o) {
    kLog.debug("🔄 Processing CloseTrade for trade_id: {}", o.trade_id);
    Status outcome = db.close_trade(o.trade_id, o.sell_price, o.change_pct, o.pnl, o.reason, o.sell_fees_breakdown,
                                    o.effective_sell_price, o.total_fees_sol, o.net_pnl, o.sell_response_raw);
    if (outcome.ok()) {
      kLog.debug("✅ Successfully closed trade: {}", o.trade_id);
      if (o.follow_up && o.follow_up->pool) start(close_follow_ups(std::move(*o.follow_up), o.trade_id));
    } else {
      kLog.error("❌ Failed to close trade {}: {}", o.trade_id, outcome.error());
      outcome = Status::failure(error_prefix_of<op::CloseTrade> + outcome.error());
    }
    const std::string shown = debug_outcome(outcome);
    if (!o.reply.send(std::move(outcome)).ok()) {
      kLog.error("💥 Failed to send CloseTrade reply for {}: {}", o.trade_id, shown);
    }
  }

  void serve(op::UpdateLiveData& o) { (void)answer(o, db.update_live_data(o.mint, o.current_price)); }
  void serve(op::CloseTradeById& o) {
    (void)answer(o, db.close_trade_by_id(o.trade_id, o.sell_price, o.close_date, "Manual Close (User Action)"));
  }
  void serve(op::UpdateTradeCurrentPrice& o) {
    (void)answer(o, db.update_trade_current_price(o.trade_id, o.current_price, o.change_pct));
  }
  void serve(op::ClearTrades& o) { (void)answer(o, done(db.execute_statement(kClearTrades, {}))); }
  StagedWrite stage(op::SetAutoSellForbidden& o) {
    return answered_after_commit(
        o, db.execute_statement(kSetAutoSellForbidden, {static_cast<std::int64_t>(o.forbidden ? 1 : 0), o.trade_id}));
  }
  void serve(op::AutoCloseBlockedTrades& o) { (void)answer(o, count_of(db.auto_close_blocked_trades(o.active_mints))); }
  void serve(op::SaveGlobalTradingConfig& o) { (void)answer(o, db.save_global_trading_config(o.config)); }
  void serve(op::SaveStrategyConfig& o) { (void)answer(o, db.save_strategy_config(o.name, o.parameters)); }
  void serve(op::SetActiveStrategy& o) { (void)answer(o, db.set_active_strategy(o.name)); }
  StagedWrite stage(op::UpdateTradeFromCache& o) { return answered_after_commit(o, db.update_trade_from_cache(o.trade)); }
  StagedWrite stage(op::UpdatePartialTradeFromCache& o) {
    const auto& t = o.trade;
    return answered_after_commit(o, done(db.execute_statement(kUpdatePartialTrade, {t.status, t.realized_pnl,
                                                                                    t.remaining_token_amount,
                                                                                    t.total_sold_sol, t.id})));
  }
  StagedWrite stage(op::UpdateMaxChangePct& o) {
    if (!std::isfinite(o.max_change_pct)) {
      return {[&o] {
                reject_non_finite("trade_id", o.max_change_pct, o.trade_id);
                (void)answer_done(o);
              }};
    }
    return answered_after_commit(o, done(db.execute_statement(kUpdateMaxChangeById, {o.max_change_pct, o.trade_id})));
  }
  StagedWrite stage(op::UpdateTradeMaxChange& o) {
    if (!std::isfinite(o.max_change_pct)) {
      return {[&o] {
                reject_non_finite("mint", o.max_change_pct, o.mint);
                (void)answer_value(o, std::uint64_t{0});
              }};
    }
    return answered_after_commit(o, db.execute_statement(kUpdateMaxChangeByMint, {o.max_change_pct, o.mint}));
  }
  void serve(op::CleanupOldData& o) { (void)answer(o, db.cleanup_old_data(o.retention_hours, o.keep_recent_tokens)); }
  void serve(op::CleanupOrphanedTransactions& o) {
    // Answered once the deletion is counted.
    Result<std::uint64_t> removed = [this] {
      RawTradeDeletion deletion;
      Result<std::uint64_t> rows = db.execute_statement(kDeleteOrphanedTransactions, {});
      if (rows.ok()) deletion.removed(static_cast<std::int64_t>(rows.value()));
      return rows;
    }();
    (void)answer(o, std::move(removed));
  }
  void serve(op::CleanupOldTransactionsAggressive& o) {
    (void)answer(o, db.cleanup_old_transactions_aggressive(o.older_than_hours));
  }
  void serve(op::ApplyCleanupRules& o) {
    kDatabaseLog.info("ℹ️ [DB-PREVIEW-RULES] DISABLED - Using periodic_cleanup only");
    kDatabaseLog.info("ℹ️ [DB-CLEANUP-RULES] DISABLED - Using periodic_cleanup only");
    (void)answer_value(o, CleanupRuleCounts{});
  }
  void serve(op::GetCleanupPreview& o) {
    kDatabaseLog.info("ℹ️ [DB-PREVIEW-RULES] DISABLED - Using periodic_cleanup only");
    (void)answer_value(o, std::vector<std::string>{});
  }

  void serve(op::CleanupInactiveTokens& o) {
    std::vector<std::string> preview = db.preview_inactive_tokens(o.inactive_minutes).value_or(std::vector<std::string>{});
    if (!preview.empty()) {
      if (const auto events = modules::get_event_emitter()) {
        emit_cache_token_removed_events(*events, preview, kReasonInactiveCleanup);
      }
    }
    Result<std::uint64_t> cleaned = db.cleanup_inactive_tokens(o.inactive_minutes);
    if (cleaned.ok()) {
      if (!preview.empty()) start(sync_cache_after_inactive_cleanup(std::move(preview)));
      stats.request();
    }
    (void)answer(o, std::move(cleaned));
  }
  void serve(op::CleanupToBestTokens& o) {
    Result<CleanupCounts> cleaned = db.cleanup_to_best_tokens(o.keep);
    if (cleaned.ok()) {
      stats.request();
    } else {
      kLog.warn("❌ [DB-WORKER] Cleanup failed: {}", cleaned.error());
    }
    (void)answer(o, std::move(cleaned));
  }
  void serve(op::CleanupByMintList& o) {
    std::vector<std::string> mints = o.mints;
    Result<CleanupCounts> cleaned = db.cleanup_by_mint_list(o.mints);
    if (!cleaned.ok()) {
      kLog.warn("❌ [DB-WORKER] Mint-based cleanup failed: {}", cleaned.error());
    } else {
      if (cleaned->deleted == 0 && !mints.empty()) {
        kLog.warn("⚠️ [DB-WORKER] WARNING: Expected to delete {} tokens but deleted 0! This indicates a problem.",
                  mints.size());
      }
      start(remove_cleaned_tokens_from_cache(std::move(mints)));
    }
    (void)answer(o, std::move(cleaned));
  }
  void serve(op::DiagnosticCheck& o) { (void)answer_value(o, db.diagnostic_check(o.mints)); }
  void serve(op::CleanupOrphanedFeatures& o) { (void)answer(o, db.cleanup_orphaned_features()); }
  void serve(op::CleanupTokensWithoutHistoryOnStartup& o) { (void)answer(o, db.cleanup_tokens_without_history()); }
  void serve(op::ClearAllData& o) {
    Status cleared = db.clear_all_data();
    if (cleared.ok()) stats.request();
    (void)answer(o, std::move(cleared));
  }
  void serve(op::DeleteTrade& o) { (void)answer(o, db.delete_trade(o.trade_id)); }

  StagedWrite stage(op::InsertRawTransaction& o) {
    Status stored = db.insert_raw_transaction(o.transaction);
    return {[this, &o, stored = std::move(stored)]() mutable {
              if (stored.ok()) stats.request_after_stored_trade();
              (void)answer(o, std::move(stored));
            }};
  }
  void serve(op::BatchInsertRawTransactions& o) {
    Result<std::uint64_t> stored = db.batch_insert_raw_transactions(o.transactions);
    if (stored.ok() && !o.transactions.empty()) stats.request();
    (void)answer(o, std::move(stored));
  }
  StagedWrite stage(op::InsertTokenMetadata& o) {
    Status stored = db.insert_token_metadata(o.metadata);
    return {[this, &o, stored = std::move(stored)]() mutable {
              if (stored.ok()) {
                start(sync_token_into_cache_after_write(o.metadata.mint));
                stats.request();
              }
              (void)answer(o, std::move(stored));
            }};
  }
  void serve(op::BatchInsertTokenMetadata& o) {
    Result<std::uint64_t> stored = db.batch_insert_token_metadata(o.tokens);
    if (stored.ok() && !o.tokens.empty()) {
      start(sync_new_tokens_after_write());
      stats.request();
    }
    (void)answer(o, std::move(stored));
  }
  StagedWrite stage(op::UpdateTokenDecimals& o) {
    return answered_after_commit(
        o, done(db.execute_statement(kUpdateDecimals, {static_cast<std::int64_t>(o.decimals), o.mint})));
  }
  StagedWrite stage(op::UpdateInitialBondingCurveSupply& o) {
    return answered_after_commit(o, done(db.execute_statement(kUpdateBondingCurveSupply, {o.supply, o.mint})));
  }
  StagedWrite stage(op::UpdateDevInitialBuy& o) {
    return answered_after_commit(o, done(db.execute_statement(kUpdateDevInitialBuy, {o.amount, o.mint})));
  }
  void serve(op::GetInactiveTokensList& o) { (void)answer(o, db.get_inactive_tokens_list(o.inactive_minutes)); }
  void serve(op::CheckAndCleanupTokenTrades& o) { (void)answer(o, db.close_trades_of_deleted_token(o.mint)); }
  void serve(op::ExecuteCustomQuery& o) {
    Result<std::vector<nlohmann::json>> rows = db.execute_custom_query(o.sql, o.parameters, QueryAccess::ReadWrite);
    (void)o.reply.send(worker::prefixed<std::vector<nlohmann::json>>(std::move(rows), kWriteWorkerCustomQueryPrefix));
  }
  void serve(op::WithConnection& o) { std::exchange(o.job, nullptr)->run(db); }
  void serve(op::ForceCloseTradeTokenRemoved& o) {
    (void)answer(o, db.force_close_trades_token_removed(o.mint, o.close_date));
  }
  StagedWrite stage(op::SetCreationBlock& o) {
    return answered_after_commit(
        o, done(db.execute_statement(kSetCreationBlock, {o.mint, static_cast<std::int64_t>(o.block)})));
  }
  StagedWrite stage(op::UpdateTransactionScore& o) {
    return answered_after_commit(o, done(db.execute_statement(kUpdateTransactionScore, {o.score, o.signature})));
  }
  StagedWrite stage(op::CalculateBundleCount& o) {
    auto counted = db.calculate_bundle_count(o.mint);
    return {[&o, counted = std::move(counted)]() mutable {
              if (counted.ok() && counted.value()) log_bundle_grade(o.mint, *counted.value());
              (void)answer(o, done(std::move(counted)));
            }};
  }
  void serve(op::DeleteTokenCompletely& o) { (void)answer(o, db.delete_archived_token(o.mint)); }

  template <class Op>
  void operator()(Op& operation) {
    constexpr std::size_t number = operation_number<Op>;
    constexpr bool served = staged_write<Op> || requires(WriteWorker& w, Op& o) { w.serve(o); };
    static_assert(served == serves(Worker::Write, number), "the write worker serves exactly its operations");
    if constexpr (staged_write<Op>) {
      stage(operation).after_commit();
    } else if constexpr (served) {
      serve(operation);
    } else {
      kLog.warn("⚠️ Received read operation in write worker: Discriminant({})", number);
      kLog.error("🔄 Read operations should not reach write worker - this operation will be ignored");
    }
  }
};

// Rows kept in memory, taken out around each write that may change them.
// With `committed_row`, a row that was kept is read back on the writer's
// connection once its writes have ended, and kept again.
template <class Row, KeptRowChange (*change_of)(const DbOperation&),
          std::optional<Row> (*committed_row)(Database&, const std::string&) = nullptr>
struct KeptInStep {
  RowsInMemory<Row>* rows = nullptr;
  struct Begun {
    std::optional<std::string> key;  // none: every row
    bool was_kept = false;
  };
  std::vector<Begun> changing_in_group;
  std::optional<Begun> alone;  // of the operation run alone

  // The change begun; nothing when the operation changes no row.
  std::optional<Begun> begin(const DbOperation& operation) {
    if (!rows) return std::nullopt;
    KeptRowChange change = change_of(operation);
    if (!change.changes) return std::nullopt;
    const bool was_kept = change.key && rows->contains(*change.key);
    rows->write_begins(change.key ? &*change.key : nullptr);
    return Begun{std::move(change.key), was_kept};
  }
  void end(Database& db, const std::optional<Begun>& begun) {
    if (!begun) return;
    rows->write_ends(begun->key ? &*begun->key : nullptr);
    keep_committed(db, *begun);
  }
  void begin_in_group(const DbOperation& operation) {
    if (auto begun = begin(operation)) changing_in_group.push_back(std::move(*begun));
  }
  void begin_alone(const DbOperation& operation) { alone = begin(operation); }
  void end_alone(Database& db) { end(db, std::exchange(alone, std::nullopt)); }
  void group_ended(Database& db) {
    for (const Begun& begun : changing_in_group) rows->write_ends(begun.key ? &*begun.key : nullptr);
    for (const Begun& begun : changing_in_group) keep_committed(db, begun);
    changing_in_group.clear();
  }

 private:
  void keep_committed(Database& db, const Begun& begun) {
    if constexpr (committed_row != nullptr) {
      // Inside a transaction that could not be undone the row read may never be committed.
      if (!begun.was_kept || !begun.key || db.in_open_transaction()) return;
      if (std::optional<Row> row = committed_row(db, *begun.key)) rows->keep_committed(*begun.key, *row);
    }
  }
};

// The committed rows read back, each none when it cannot be read: it then
// stays out of memory.
template <class Row>
std::optional<Row> committed(Result<Row> read) {
  if (!read.ok()) return std::nullopt;
  return std::move(read).value();
}
std::optional<std::optional<modules::TradeRecord>> committed_trade_row(Database& db, const std::string& trade_id) {
  return committed(db.get_trade_by_id(trade_id));
}
std::optional<std::int32_t> committed_open_trades_count(Database& db, const std::string&) {
  return committed(db.get_open_trades_count());
}
// A configuration that is not stored is not kept either.
std::optional<strategy::GlobalTradingConfig> committed_global_config(Database& db, const std::string&) {
  return committed(db.get_global_trading_config()).value_or(std::nullopt);
}

// The queue's operations as run_in_groups takes them, with the rows kept in
// memory in step around each write that may change them.
struct QueuedOperations {
  using Kept = std::tuple<KeptInStep<std::optional<RecordMetadata>, metadata_row_change_of>,
                          KeptInStep<std::optional<nlohmann::json>, custom_config_change_of>,
                          KeptInStep<std::optional<modules::TradeRecord>, trade_row_change_of, committed_trade_row>,
                          KeptInStep<std::int32_t, open_trades_count_change_of, committed_open_trades_count>,
                          KeptInStep<strategy::GlobalTradingConfig, global_config_change_of, committed_global_config>,
                          KeptInStep<bool, stored_trades_change_of>, KeptInStep<bool, open_trades_of_mints_change_of>>;

  static Kept kept_in(KeptInMemory* rows) {
    if (!rows) return {};
    return {{&rows->metadata_rows},     {&rows->custom_configs}, {&rows->trade_rows},
            {&rows->open_trades_count}, {&rows->global_config},  {&rows->mints_with_trades},
            {&rows->mints_without_open_trades}};
  }

  WriteWorker& worker;
  Kept kept;
  std::uint64_t processed = 0;

  template <class F>
  void each_kept(F f) {
    std::apply([&f](auto&... rows) { (f(rows), ...); }, kept);
  }

  void starting(DbOperation&) {
    ++processed;
    if (processed % 100 == 0) kLog.debug("📊 Database write worker processed {} operations", processed);
  }
  bool groupable(DbOperation& operation) {
    return std::visit([](auto& o) { return staged_write<std::decay_t<decltype(o)>>; }, operation);
  }
  StagedWrite stage(DbOperation& operation) {
    each_kept([&](auto& rows) { rows.begin_in_group(operation); });
    return std::visit(
        [this](auto& o) -> StagedWrite {
          if constexpr (staged_write<std::decay_t<decltype(o)>>) {
            return worker.stage(o);
          } else {
            return {};
          }
        },
        operation);
  }
  void group_ended() {
    each_kept([this](auto& rows) { rows.group_ended(worker.db); });
  }
  void run_alone(DbOperation& operation) {
    each_kept([&](auto& rows) { rows.begin_alone(operation); });
    std::visit(worker, operation);
    each_kept([this](auto& rows) { rows.end_alone(worker.db); });
  }
};

}  // namespace

void database_write_worker(DatabasePool::Channel::Receiver operations, Database db,
                           std::shared_ptr<KeptInMemory> kept) {
  kLog.info("🚀 Database write worker started");
  WriteWorker worker{db};
  QueuedOperations queue{worker, QueuedOperations::kept_in(kept.get())};
  std::vector<DbOperation> waiting;
  while (std::optional<DbOperation> first = operations.recv_spinning(kWorkerSpin)) {
    waiting.push_back(std::move(*first));
    while (waiting.size() < kWriteGroupLimit) {
      std::optional<DbOperation> next = operations.try_recv();
      if (!next) break;
      waiting.push_back(std::move(*next));
    }
    run_in_groups(db, std::span<DbOperation>(waiting), queue);
    waiting.clear();
  }
  kLog.error("💥 Database write worker stopped! Channel closed or disconnected");
  kLog.error("⚠️  This will cause 'Database operation cancelled' errors");
  if (operations.is_closed()) kLog.error("📡 Write channel is closed - no more operations can be processed");
}

}  // namespace quorvel::database
