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
#include "runtime/join.hpp"
#include "utils/log_text.hpp"

namespace quorvel::commands::radar {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::commands::radar"};

// Nothing else feeds the candle builder, so every stored trade goes there.
runtime::Task<void> record_candle_trade(const database::RawTransaction& tx, double score) {
  const auto* manager = cache::CANDLE_MANAGER.get();
  if (!manager || !*manager) co_return;
  co_await (*manager)->record_trade(tx.mint, cache::CandleTrade{tx.price, tx.sol_amount, tx.timestamp, score});
}

}  // namespace

runtime::Task<Status> process_radar_transaction(database::RawTransaction tx) {
  const std::string mint8 = utils::short_address(tx.mint);
  auto calculated = co_await cache::record_after_stored_trade(tx);
  if (!calculated.ok()) {
    kLog.warn("❌ [TX-PROCESSING] Failed to recalculate token {}: {}", mint8, calculated.error());
    co_return Status::failure(calculated.error());
  }
  const cache::TokenData& token = calculated.value();
  co_await cache::insert_cached_token(tx.mint, token);
  co_await record_candle_trade(tx, token.comprehensive_score);

  if (const auto pool = database::get_global_database_pool()) {
    // A read and a write on the pool's two workers, neither waiting for the other.
    std::vector<runtime::Task<Status>> updates;
    updates.push_back(pool->update_trading_cache_for_mint(tx.mint, token.current_price));
    updates.push_back(pool->update_transaction_score(tx.signature, token.comprehensive_score));
    const std::vector<Status> outcomes = co_await runtime::join_all(std::move(updates));
    const Status& prices = outcomes[0];
    if (!prices.ok()) {
      kLog.warn("❌ [TX-PROCESSING] Failed to update cache price for token {}: {}", mint8, prices.error());
    }
    const Status& score = outcomes[1];
    if (!score.ok()) {
      kLog.warn("⚠️ [TX-PROCESSING] Failed to update transaction score for signature {}: {}",
                utils::short_address(tx.signature), score.error());
    }
  }

  if (const auto events = modules::get_event_emitter()) {
    const Status emitted = co_await modules::emit_individual_token_update(*events, token);
    if (!emitted.ok()) kLog.warn("⚠️ [TX-PROCESSING] Failed to emit token update for {}: {}", mint8, emitted.error());
  }
  co_return Status{};
}

runtime::Task<Status> StreamRadar::process_radar_transaction(const database::RawTransaction& tx) {
  return radar::process_radar_transaction(tx);
}

}  // namespace quorvel::commands::radar
