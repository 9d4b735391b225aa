/*
 * Carries out each write operation on the worker's Database and replies to its caller. A `serve`
 * does the whole write and replies before it returns; a `stage` runs its statement at once and
 * packs the reply, with whatever may show outside, into a closure for after the commit. The
 * replies go through the helpers of worker_replies.hpp, which put the operation's own prefix
 * before an error. Cache work is spawned as separate tasks, so the write thread goes on to its
 * next operation without awaiting them.
 */
#include "database/pool/write_serving.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "database/bundle_count.hpp"
#include "database/pool/after_write_events.hpp"
#include "database/pool/trade_write_events.hpp"
#include "database/pool/worker_replies.hpp"
#include "database/pool/workers.hpp"
#include "database/raw_trade_deletions.hpp"
#include "events/event_emitter.hpp"
#include "log/log.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/console_line.hpp"

namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database_pool"};
// Used by the two cleanup-rule operations below that only log and reply.
const logging::Logger kDatabaseLog{"quorvel_v2_lib::database"};

using worker::answer;
using worker::answer_done;
using worker::answer_value;

constexpr ConstantSql kClearTrades = "DELETE FROM trades";
constexpr ConstantSql kSetAutoSellForbidden = "UPDATE trades SET auto_sell_forbidden = ?1 WHERE id = ?2";
constexpr ConstantSql kUpdatePartialTrade =
    "UPDATE trades SET status = ?1, realized_pnl = ?2, remaining_token_amount = ?3, total_sold_sol = ?4 "
    "WHERE id = ?5";
// The stored maximum can only rise: with 12.5 in the row, a 10 matches nothing and a 15 replaces
// it. A NULL maximum never matches, since SQLite's comparison with NULL is not true.
constexpr ConstantSql kUpdateMaxChangeById =
    "UPDATE trades SET max_change_pct = ?1 WHERE id = ?2 AND status IN ('open', 'partial') AND max_change_pct < ?1";
constexpr ConstantSql kUpdateMaxChangeByMint =
    "UPDATE trades SET max_change_pct = ?1 WHERE mint = ?2 AND status IN ('open', 'partial') "
    "AND max_change_pct < ?1";
// Removes at most 10000 rows a call, oldest timestamp first, so 25000 orphans take three calls.
// The inner SELECT carries the ORDER BY and LIMIT, which SQLite accepts directly on a DELETE only
// when built with that option.
constexpr ConstantSql kDeleteOrphanedTransactions =
    "DELETE FROM raw_transactions WHERE rowid IN (SELECT rowid FROM raw_transactions AS t "
    "WHERE NOT EXISTS (SELECT 1 FROM tokens_metadata AS m WHERE m.mint = t.mint) "
    "ORDER BY t.timestamp ASC LIMIT 10000)";
constexpr ConstantSql kUpdateDecimals = "UPDATE tokens_metadata SET decimals = ?1 WHERE mint = ?2";
constexpr ConstantSql kUpdateBondingCurveSupply =
    "UPDATE tokens_metadata SET initial_bonding_curve_supply = ?1 WHERE mint = ?2";
constexpr ConstantSql kUpdateDevInitialBuy = "UPDATE tokens_metadata SET dev_initial_buy = ?1 WHERE mint = ?2";
// The first block stored wins, because a row that has one no longer matches. The mint is ?1 here,
// not ?2 as in the neighbouring updates, so the values are bound in the other order.
constexpr ConstantSql kSetCreationBlock =
    "UPDATE tokens_metadata SET creation_block = ?2 WHERE mint = ?1 AND creation_block IS NULL";
constexpr ConstantSql kUpdateTransactionScore =
    "UPDATE raw_transactions SET comprehensive_score = ?1 WHERE signature = ?2";
constexpr ConstantSql kSaveCustomConfig =
    "INSERT OR REPLACE INTO custom_configs (key, config, updated_at) VALUES (?1, ?2, ?3)";

// Meant for NaN and the infinities only: a finite 3.0 would come out as "inf". NaN is tested first
// because `value > 0` is false for it and would give "-inf".
std::string special_number(double value) {
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "inf" : "-inf";
}

// Keeps only success or failure. An UPDATE that matched no row is a success with a count of 0, so
// the caller cannot tell it from one that changed something.
template <class T>
runtime::Result<void> done(runtime::Result<T> outcome) {
  if (!outcome.ok()) return runtime::Error{outcome.error()};
  return {};
}

// Replies with the length of the returned list, so an empty list is a success that answers 0.
template <class T>
runtime::Result<std::uint64_t> count_of(runtime::Result<std::vector<T>> outcome) {
  if (!outcome.ok()) return runtime::Error{outcome.error()};
  return static_cast<std::uint64_t>(outcome->size());
}

void start(runtime::Task<void> task) { runtime::spawn(std::move(task)); }

// The close's own follow-ups, once the row is committed: the cached price,
// then the front end's "cache-trade-closed".
runtime::Task<void> close_follow_ups(CloseFollowUp follow_up, std::string trade_id) {
  // Both parameters are taken by value and so live in the coroutine's frame, which may outlast the
  // queued operation they came from. The pool pointer is not checked here; the caller has to do
  // that before starting the task.
  co_await refresh_cache_price_after_update(*follow_up.pool, follow_up.mint, follow_up.label, follow_up.price);
  co_await emit_cache_trade_closed(*follow_up.pool, std::move(trade_id));
}

// Dumping the text as JSON quotes and escapes it, so the failure `disk full` is shown as Err("disk
// full") on a single line.
std::string debug_outcome(const runtime::Status& outcome) {
  return outcome.ok() ? "Ok(())" : "Err(" + nlohmann::json(outcome.error()).dump() + ")";
}

// A grouped write whose only follow-up is its caller's answer.
template <class Op, class R>
StagedWrite answered_after_commit(Op& operation, runtime::Result<R> outcome) {
  // The closure refers to the operation instead of owning it, so the operation must stay where it
  // is until the closure has run or been dropped. It is `mutable` so that the outcome can be moved
  // into the reply, and the outcome must be copyable because std::function requires that of what
  // it holds.
  return {[&operation, outcome = std::move(outcome)]() mutable { (void)answer(operation, std::move(outcome)); }};
}

// As answered_after_commit, with the write's `committed` run first once it is stored.
template <class Op>
StagedWrite released_after_commit(Op& operation, runtime::Status outcome) {
  // `committed` runs before the reply is sent, so a caller that has its answer can rely on it
  // having run. A failed write skips it and only sends the error.
  return {[&operation, outcome = std::move(outcome)]() mutable {
            if (outcome.ok() && operation.committed) operation.committed();
            (void)answer(operation, std::move(outcome));
          }};
}

void reject_non_finite(const char* subject, double value, const std::string& of) {
  utils::print_console_line(fmt::format("⚠️ [DEFENSIVE] Rejecting invalid max_change_pct value (NaN/Infinity): {} for {} {}",
                                        special_number(value), subject, of));
}

}  // namespace

// This operation and the next share execute_step but keep separate overloads, because `answer`
// picks the error prefix by the operation's type.
void WriteWorker::serve(op::ExecuteTradeStep& o) { (void)answer(o, execute_step(o.sale)); }

void WriteWorker::serve(op::ExecuteTakeProfitStep& o) { (void)answer(o, execute_step(o.sale)); }

runtime::Status WriteWorker::execute_step(const TakeProfitSale& s) {
  return db.execute_take_profit_step(s.trade_id, s.step_id, s.sell_price, s.sol_received, s.sell_response_raw,
                                     s.fee_sol);
}

void WriteWorker::serve(op::SaveCustomConfig& o) {
  utils::print_console_line(fmt::format("🔧 [WRITE WORKER] Processing SaveCustomConfig for key: {}", o.key));
  std::string text;
  try {
    text = o.config.dump();
  } catch (const nlohmann::json::exception&) {
    text.clear();
  }
  utils::print_console_line(fmt::format("🔧 [WRITE WORKER] Config JSON: {}", text));
  runtime::Status outcome = done(db.execute_statement(kSaveCustomConfig, {o.key, text, runtime::synced_now_ms()}));
  if (outcome.ok()) {
    utils::print_console_line(fmt::format("✅ [WRITE WORKER] Database insert successful for key: {}", o.key));
  } else {
    // The prefix is added by hand because the console line shows it too. The reply is then sent
    // directly, as `answer` would put the prefix on a second time.
    outcome = runtime::Status::failure(error_prefix_of<op::SaveCustomConfig> + outcome.error());
    utils::print_console_line(fmt::format("❌ [WRITE WORKER] Database insert failed for key {}: {}", o.key, outcome.error()));
  }
  utils::print_console_line("🔧 [WRITE WORKER] Sending reply...");
  (void)o.reply.send(std::move(outcome));
  utils::print_console_line("✅ [WRITE WORKER] Reply sent for SaveCustomConfig");
}

void WriteWorker::serve(op::InsertTradeWithLimitCheck& o) {
  // The insert reports only a status while the caller expects the trade's id, so failure and
  // success take separate reply paths and the id comes from the operation itself.
  const runtime::Status inserted = db.insert_trade_with_limit_check(o.trade, o.max_trades_per_token);
  if (!inserted.ok()) {
    (void)worker::fail(o, inserted.error());
    return;
  }
  (void)answer_value(o, o.trade.id);
}

void WriteWorker::serve(op::FinalizePendingTrade& o) { (void)answer(o, db.finalize_pending_trade(o.trade)); }

void WriteWorker::serve(op::CloseTradeWithSnapshot& o) {
  (void)answer(o, count_of(db.close_open_trade_by_mint_with_snapshot(o.mint, o.sell_price, o.close_date,
                                                                    o.sell_snapshot)));
}

void WriteWorker::serve(op::CloseTradeWithSnapshotAndReason& o) {
  (void)answer(o, count_of(db.close_trade_with_snapshot_and_reason(o.mint, o.sell_price, o.close_date,
                                                                  o.sell_snapshot, o.reason)));
}

void WriteWorker::serve(op::CloseTrade& o) {
  kLog.debug("🔄 Processing CloseTrade for trade_id: {}", o.trade_id);
  runtime::Status outcome = db.close_trade(o.trade_id, o.sell_price, o.change_pct, o.pnl, o.reason, o.sell_fees_breakdown,
                                  o.effective_sell_price, o.total_fees_sol, o.net_pnl, o.sell_response_raw);
  if (outcome.ok()) {
    kLog.debug("✅ Successfully closed trade: {}", o.trade_id);
    // The follow-up is moved out because nothing below needs it, while the trade id is not, since
    // the log line after a failed reply still names it. The task starts only after the close has
    // succeeded, and only when there is a pool for it to use.
    if (o.follow_up && o.follow_up->pool) start(close_follow_ups(std::move(*o.follow_up), o.trade_id));
  } else {
    kLog.error("❌ Failed to close trade {}: {}", o.trade_id, outcome.error());
    // The log line above has the bare error; from here on the outcome carries the prefix the
    // caller sees.
    outcome = runtime::Status::failure(error_prefix_of<op::CloseTrade> + outcome.error());
  }
  // Rendered before the send, because the outcome is moved into the reply and could not be shown
  // afterwards if the caller has stopped waiting.
  const std::string shown = debug_outcome(outcome);
  if (!o.reply.send(std::move(outcome)).ok()) {
    kLog.error("💥 Failed to send CloseTrade reply for {}: {}", o.trade_id, shown);
  }
}

void WriteWorker::serve(op::UpdateLiveData& o) { (void)answer(o, db.update_live_data(o.mint, o.current_price)); }

void WriteWorker::serve(op::CloseTradeById& o) {
  (void)answer(o, db.close_trade_by_id(o.trade_id, o.sell_price, o.close_date, "Manual Close (User Action)"));
}

void WriteWorker::serve(op::UpdateTradeCurrentPrice& o) {
  (void)answer(o, db.update_trade_current_price(o.trade_id, o.current_price, o.change_pct));
}

void WriteWorker::serve(op::ClearTrades& o) { (void)answer(o, done(db.execute_statement(kClearTrades, {}))); }

StagedWrite WriteWorker::stage(op::SetAutoSellForbidden& o) {
  // SQLite has no boolean storage type, so the flag is bound as the integer 1 or 0.
  return answered_after_commit(
      o, db.execute_statement(kSetAutoSellForbidden, {static_cast<std::int64_t>(o.forbidden ? 1 : 0), o.trade_id}));
}

void WriteWorker::serve(op::AutoCloseBlockedTrades& o) { (void)answer(o, count_of(db.auto_close_blocked_trades(o.active_mints))); }

void WriteWorker::serve(op::SaveGlobalTradingConfig& o) { (void)answer(o, db.save_global_trading_config(o.config)); }

void WriteWorker::serve(op::SaveStrategyConfig& o) { (void)answer(o, db.save_strategy_config(o.name, o.parameters)); }

void WriteWorker::serve(op::SetActiveStrategy& o) { (void)answer(o, db.set_active_strategy(o.name)); }

StagedWrite WriteWorker::stage(op::UpdateTradeFromCache& o) { return answered_after_commit(o, db.update_trade_from_cache(o.trade)); }

StagedWrite WriteWorker::stage(op::UpdatePartialTradeFromCache& o) {
  const auto& t = o.trade;
  return answered_after_commit(o, done(db.execute_statement(kUpdatePartialTrade, {t.status, t.realized_pnl,
                                                                                  t.remaining_token_amount,
                                                                                  t.total_sold_sol, t.id})));
}

StagedWrite WriteWorker::stage(op::UpdateMaxChangePct& o) {
  // An infinity must not reach the statement: it would beat any finite maximum and, as the value
  // only rises, stay there. SQLite binds NaN as NULL, which would match no row.
  if (!std::isfinite(o.max_change_pct)) {
    // No statement runs, and the caller hears success. The console line waits in the closure
    // because a group that is rolled back stages its writes again one by one; printed here
    // directly, it would appear twice.
    return {[&o] {
              reject_non_finite("trade_id", o.max_change_pct, o.trade_id);
              (void)answer_done(o);
            }};
  }
  return answered_after_commit(o, done(db.execute_statement(kUpdateMaxChangeById, {o.max_change_pct, o.trade_id})));
}

// The same guard as for a single trade, but by mint, so one call can raise several open or partial
// trades. The reply is the number of rows changed, which is why a rejected value answers 0.
StagedWrite WriteWorker::stage(op::UpdateTradeMaxChange& o) {
  if (!std::isfinite(o.max_change_pct)) {
    return {[&o] {
              reject_non_finite("mint", o.max_change_pct, o.mint);
              (void)answer_value(o, std::uint64_t{0});
            }};
  }
  return answered_after_commit(o, db.execute_statement(kUpdateMaxChangeByMint, {o.max_change_pct, o.mint}));
}

void WriteWorker::serve(op::CleanupOldData& o) { (void)answer(o, db.cleanup_old_data(o.retention_hours, o.keep_recent_tokens)); }

void WriteWorker::serve(op::CleanupOrphanedTransactions& o) {
  // Answered once the deletion is counted.
  runtime::Result<std::uint64_t> removed = [this] {
    // Created before the DELETE and destroyed when the lambda returns, so it spans the statement
    // and is gone before the reply goes out. It is told the row count only when the statement
    // succeeded.
    RawTradeDeletion deletion;
    runtime::Result<std::uint64_t> rows = db.execute_statement(kDeleteOrphanedTransactions, {});
    if (rows.ok()) deletion.removed(static_cast<std::int64_t>(rows.value()));
    return rows;
  }();
  (void)answer(o, std::move(removed));
}

void WriteWorker::serve(op::CleanupOldTransactionsAggressive& o) {
  (void)answer(o, db.cleanup_old_transactions_aggressive(o.older_than_hours));
}

// Deletes nothing: the caller gets default-constructed counts as a success, whatever rules it
// passed.
void WriteWorker::serve(op::ApplyCleanupRules& o) {
  kDatabaseLog.info("ℹ️ [DB-PREVIEW-RULES] DISABLED - Using periodic_cleanup only");
  kDatabaseLog.info("ℹ️ [DB-CLEANUP-RULES] DISABLED - Using periodic_cleanup only");
  (void)answer_value(o, CleanupRuleCounts{});
}

void WriteWorker::serve(op::GetCleanupPreview& o) {
  kDatabaseLog.info("ℹ️ [DB-PREVIEW-RULES] DISABLED - Using periodic_cleanup only");
  (void)answer_value(o, std::vector<std::string>{});
}

void WriteWorker::serve(op::CleanupInactiveTokens& o) {
  // Read before the cleanup, which itself reports only a number and not which tokens went. A
  // preview that fails counts as an empty list: the cleanup still runs, but sends no removal
  // events and starts no cache sync.
  std::vector<std::string> preview = db.preview_inactive_tokens(o.inactive_minutes).value_or(std::vector<std::string>{});
  if (!preview.empty()) {
    if (const auto events = events::get_event_emitter()) {
      emit_cache_token_removed_events(*events, preview, kReasonInactiveCleanup);
    }
  }
  runtime::Result<std::uint64_t> cleaned = db.cleanup_inactive_tokens(o.inactive_minutes);
  if (cleaned.ok()) {
    if (!preview.empty()) start(sync_cache_after_inactive_cleanup(std::move(preview)));
    stats.request();
  }
  (void)answer(o, std::move(cleaned));
}

void WriteWorker::serve(op::CleanupToBestTokens& o) {
  runtime::Result<CleanupCounts> cleaned = db.cleanup_to_best_tokens(o.keep);
  if (cleaned.ok()) {
    stats.request();
  } else {
    kLog.warn("❌ [DB-WORKER] Cleanup failed: {}", cleaned.error());
  }
  (void)answer(o, std::move(cleaned));
}

void WriteWorker::serve(op::CleanupByMintList& o) {
  // A copy for the cache task, which may still be running when the operation has been destroyed.
  std::vector<std::string> mints = o.mints;
  runtime::Result<CleanupCounts> cleaned = db.cleanup_by_mint_list(o.mints);
  if (!cleaned.ok()) {
    kLog.warn("❌ [DB-WORKER] Mint-based cleanup failed: {}", cleaned.error());
  } else {
    // A count of 0 is only logged. The caller still receives the counts as a success, and the
    // cache removal covers the whole requested list, not just the tokens that were deleted.
    if (cleaned->deleted == 0 && !mints.empty()) {
      kLog.warn("⚠️ [DB-WORKER] WARNING: Expected to delete {} tokens but deleted 0! This indicates a problem.",
                mints.size());
    }
    start(remove_cleaned_tokens_from_cache(std::move(mints)));
  }
  (void)answer(o, std::move(cleaned));
}

void WriteWorker::serve(op::DiagnosticCheck& o) { (void)answer_value(o, db.diagnostic_check(o.mints)); }

void WriteWorker::serve(op::CleanupOrphanedFeatures& o) { (void)answer(o, db.cleanup_orphaned_features()); }

void WriteWorker::serve(op::CleanupTokensWithoutHistoryOnStartup& o) { (void)answer(o, db.cleanup_tokens_without_history()); }

void WriteWorker::serve(op::ClearAllData& o) {
  runtime::Status cleared = db.clear_all_data();
  if (cleared.ok()) stats.request();
  (void)answer(o, std::move(cleared));
}

void WriteWorker::serve(op::DeleteTrade& o) { (void)answer(o, db.delete_trade(o.trade_id)); }

StagedWrite WriteWorker::stage(op::InsertRawTransaction& o) {
  // The insert runs now, but what depends on the row being stored waits in the closure. If the
  // group is rolled back, the closure is dropped unrun and the write is staged afresh, so
  // `committed` and the statistics request happen once at most.
  runtime::Status stored = db.insert_raw_transaction(o.transaction);
  return {[this, &o, stored = std::move(stored)]() mutable {
            if (stored.ok() && o.committed) o.committed();
            if (stored.ok()) stats.request_after_stored_trade();
            (void)answer(o, std::move(stored));
          }};
}

void WriteWorker::serve(op::BatchInsertRawTransactions& o) {
  runtime::Result<std::uint64_t> stored = db.batch_insert_raw_transactions(o.transactions);
  // An empty batch that succeeds stored nothing, so it asks for no new statistics.
  if (stored.ok() && !o.transactions.empty()) stats.request();
  (void)answer(o, std::move(stored));
}

StagedWrite WriteWorker::stage(op::InsertTokenMetadata& o) {
  runtime::Status stored = db.insert_token_metadata(o.metadata);
  return {[this, &o, stored = std::move(stored)]() mutable {
            // The cache sync belongs in the closure: started from the statement itself, it could
            // run before the commit, or for a row that is then rolled back.
            if (stored.ok()) {
              start(sync_token_into_cache_after_write(o.metadata.mint));
              stats.request();
            }
            (void)answer(o, std::move(stored));
          }};
}

void WriteWorker::serve(op::BatchInsertTokenMetadata& o) {
  runtime::Result<std::uint64_t> stored = db.batch_insert_token_metadata(o.tokens);
  if (stored.ok() && !o.tokens.empty()) {
    // One sync serves the whole batch and is given no mints, unlike the single insert, which names
    // its token.
    start(sync_new_tokens_after_write());
    stats.request();
  }
  (void)answer(o, std::move(stored));
}

StagedWrite WriteWorker::stage(op::UpdateTokenDecimals& o) {
  return answered_after_commit(
      o, done(db.execute_statement(kUpdateDecimals, {static_cast<std::int64_t>(o.decimals), o.mint})));
}

StagedWrite WriteWorker::stage(op::UpdateInitialBondingCurveSupply& o) {
  return answered_after_commit(o, done(db.execute_statement(kUpdateBondingCurveSupply, {o.supply, o.mint})));
}

StagedWrite WriteWorker::stage(op::UpdateDevInitialBuy& o) {
  return released_after_commit(o, done(db.execute_statement(kUpdateDevInitialBuy, {o.amount, o.mint})));
}

void WriteWorker::serve(op::GetInactiveTokensList& o) { (void)answer(o, db.get_inactive_tokens_list(o.inactive_minutes)); }

void WriteWorker::serve(op::CheckAndCleanupTokenTrades& o) { (void)answer(o, db.close_trades_of_deleted_token(o.mint)); }

void WriteWorker::serve(op::ExecuteCustomQuery& o) {
  // Runs with read-write access, so the caller's SQL may change rows. The reply is built with
  // `prefixed` directly because it carries the write worker's own prefix for custom queries in
  // place of the operation's.
  runtime::Result<std::vector<nlohmann::json>> rows = db.execute_custom_query(o.sql, o.parameters, QueryAccess::ReadWrite);
  (void)o.reply.send(worker::prefixed<std::vector<nlohmann::json>>(std::move(rows), kWriteWorkerCustomQueryPrefix));
}

// Taking the job out ends the operation's hold on it when this statement finishes, not when the
// whole batch is cleared. It also means the operation can be served only once, since the pointer
// left behind is null.
void WriteWorker::serve(op::WithConnection& o) { std::exchange(o.job, nullptr)->run(db); }

void WriteWorker::serve(op::ForceCloseTradeTokenRemoved& o) {
  (void)answer(o, db.force_close_trades_token_removed(o.mint, o.close_date));
}

// A token whose block is already set changes no row but still counts as a success, so `committed`
// runs in that case too.
StagedWrite WriteWorker::stage(op::SetCreationBlock& o) {
  return released_after_commit(
      o, done(db.execute_statement(kSetCreationBlock, {o.mint, static_cast<std::int64_t>(o.block)})));
}

StagedWrite WriteWorker::stage(op::UpdateTransactionScore& o) {
  return answered_after_commit(o, done(db.execute_statement(kUpdateTransactionScore, {o.score, o.signature})));
}

StagedWrite WriteWorker::stage(op::CalculateBundleCount& o) {
  auto counted = db.calculate_bundle_count(o.mint);
  // The grade is logged only when the calculation gave a value, and before `counted` is moved into
  // the reply. The caller learns just success or failure, not the count.
  return {[&o, counted = std::move(counted)]() mutable {
            if (counted.ok() && counted.value()) log_bundle_grade(o.mint, *counted.value());
            (void)answer(o, done(std::move(counted)));
          }};
}

void WriteWorker::serve(op::DeleteTokenCompletely& o) { (void)answer(o, db.delete_archived_token(o.mint)); }

}  // namespace quorvel::database
