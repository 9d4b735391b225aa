/*
 * Carries one trade through the radar: its token's record is recalculated and cached, the candle
 * builder is fed, the score and price are written to the database, and the update is emitted.
 * process() does all of this; the three entry points differ in how the trade's score gets written,
 * and StreamRadar's methods forward to them. A failed recalculation fails the trade, while failed
 * database writes and emissions are logged.
 */
#include "radar/radar_transaction.hpp"

#include <utility>
#include <vector>

#include "cache/candle_tick.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_record_updates.hpp"
#include "database/pool/global_pool.hpp"
#include "events/event_emitter.hpp"
#include "log/log.hpp"
#include "radar/events_token_update.hpp"
#include "utils/log_text.hpp"

namespace quorvel::radar {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::commands::radar"};

// Nothing else feeds the candle builder, so every stored trade goes there.
runtime::Task<void> record_candle_trade(const database::RawTransaction& tx, double score) {
  const auto* manager = cache::CANDLE_MANAGER.get();
  // Both the pointer and the manager it points to may be empty; the trade then skips the candles
  // and the rest of its processing goes on.
  if (!manager || !*manager) co_return;
  co_await (*manager)->record_trade(tx.mint, cache::CandleTrade{tx.price, tx.sol_amount, tx.timestamp, score});
}

// Logs the outcome of the trade's score write.
runtime::Task<void> report_score_write(runtime::Task<runtime::Status> written, std::string signature) {
  // This coroutine owns both its arguments, because with LeftToTheCaller it is awaited after
  // process() has ended and its `tx` is gone.
  const runtime::Status score = co_await std::move(written);
  if (!score.ok()) {
    kLog.warn("⚠️ [TX-PROCESSING] Failed to update transaction score for signature {}: {}",
              utils::short_address(signature), score.error());
  }
}

// Whether the trade's score is written before "individual-token-update" goes
// out, left to the caller with the task that reports it, or stored by the
// caller with the trade's row.
enum class ScoreWrite { BeforeTheUpdate, LeftToTheCaller, WithTheRow };

runtime::Task<stream::RadarTransactions::Handled> process(database::RawTransaction tx, ScoreWrite score_write) {
  using Handled = stream::RadarTransactions::Handled;
  const std::string mint8 = utils::short_address(tx.mint);
  auto calculated = co_await cache::record_after_stored_trade(tx);
  if (!calculated.ok()) {
    kLog.warn("❌ [TX-PROCESSING] Failed to recalculate token {}: {}", mint8, calculated.error());
    // Leaves before anything is cached, written or emitted for this trade.
    co_return Handled{runtime::Status::failure(calculated.error()), std::nullopt};
  }
  // Refers into `calculated`, which stays in this coroutine's frame to the end, so the reference
  // holds across the awaits below.
  const records::TokenData& token = calculated.value();
  // Cached before the update is emitted, so that a listener that reads the cache in answer to the
  // event does not find the record from before this trade.
  co_await cache::insert_cached_token(tx.mint, token);
  co_await record_candle_trade(tx, token.comprehensive_score);

  Handled handled;
  // Set outside the pool check, so the caller gets the score even when there is no pool.
  if (score_write == ScoreWrite::WithTheRow) handled.score = token.comprehensive_score;
  if (const auto pool = database::get_global_database_pool()) {
    // Queued before the read, so the write worker takes it while the read worker answers.
    if (score_write != ScoreWrite::WithTheRow) {
      handled.settling.emplace(
          report_score_write(pool->update_transaction_score(tx.signature, token.comprehensive_score), tx.signature));
    }
    const runtime::Status prices = co_await pool->update_trading_cache_for_mint(tx.mint, token.current_price);
    if (!prices.ok()) {
      kLog.warn("❌ [TX-PROCESSING] Failed to update cache price for token {}: {}", mint8, prices.error());
    }
    if (score_write == ScoreWrite::BeforeTheUpdate && handled.settling) {
      co_await std::move(*handled.settling);
      // Moving the task out leaves the optional engaged; without the reset the caller would be
      // handed a task that has already been used.
      handled.settling.reset();
    }
  }

  // Without an emitter the trade still counts as handled.
  if (const auto events = events::get_event_emitter()) {
    const runtime::Status emitted = co_await radar::emit_individual_token_update(*events, token);
    if (!emitted.ok()) kLog.warn("⚠️ [TX-PROCESSING] Failed to emit token update for {}: {}", mint8, emitted.error());
  }
  co_return handled;
}

}  // namespace

runtime::Task<runtime::Status> process_radar_transaction(database::RawTransaction tx) {
  stream::RadarTransactions::Handled handled = co_await process(std::move(tx), ScoreWrite::BeforeTheUpdate);
  // Nothing is lost by returning the status alone: in this mode the score task has been awaited or
  // was never made, and `score` is not set.
  co_return handled.status;
}

runtime::Task<stream::RadarTransactions::Handled> process_radar_transaction_queued(database::RawTransaction tx) {
  // Not a coroutine itself: it moves the trade into process() and hands that task on. The caller
  // must await `settling`, when present, to have the score write's outcome logged.
  return process(std::move(tx), ScoreWrite::LeftToTheCaller);
}

runtime::Task<stream::RadarTransactions::Handled> process_held_radar_transaction(database::RawTransaction tx) {
  // No separate score write is queued; the caller stores the returned score with the row.
  return process(std::move(tx), ScoreWrite::WithTheRow);
}

runtime::Task<runtime::Status> StreamRadar::process_radar_transaction(const database::RawTransaction& tx) {
  // The qualifier is needed: unqualified, the name would find this method and call it again. The
  // trade is copied into the by-value parameter at the call, so the task does not depend on the
  // caller's `tx`.
  return radar::process_radar_transaction(tx);
}

runtime::Task<stream::RadarTransactions::Handled> StreamRadar::process_radar_transaction_queued(
    const database::RawTransaction& tx) {
  return radar::process_radar_transaction_queued(tx);
}

runtime::Task<stream::RadarTransactions::Handled> StreamRadar::process_held_radar_transaction(
    const database::RawTransaction& tx) {
  return radar::process_held_radar_transaction(tx);
}

}  // namespace quorvel::radar
