/*
 * Runs one buying pass over the cached tokens: those reaching the score floor are ranked once,
 * then taken one at a time through the open-trade limit, the cooldown and a fresh cache read to
 * process_token. The ranking is a snapshot, so whatever may change while the pass awaits is read
 * again per candidate. A candidate that fails a gate is skipped, a failed process_token is logged,
 * and the pass still ends in success. The candle log is a side branch whose result does not affect
 * the buy.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cache/cached_token_list.hpp"
#include "cache/token_cache.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "stats/charts.hpp"
#include "strategy/buy_cooldown.hpp"
#include "strategy/buy_criteria.hpp"
#include "strategy/global_buy_engine.hpp"
#include "utils/log_text.hpp"

namespace quorvel::strategy {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::global_buy_engine"};

constexpr std::int32_t kOpenTradeLimit = 10;
constexpr double kDiagnosticScore = 60.0;
constexpr auto kDiagnosticLockLimit = std::chrono::milliseconds(50);

// The candidates of a pass: scores of at least the floor, best first, equal
// scores in the cache's order.
std::vector<cache::TokenData> candidates_of(std::vector<cache::TokenData> tokens) {
  // Dropping first keeps scores that are not numbers out of the comparison.
  std::erase_if(tokens, [](const cache::TokenData& t) { return !(t.comprehensive_score >= kBuyScoreFloor); });
  std::stable_sort(tokens.begin(), tokens.end(), [](const cache::TokenData& a, const cache::TokenData& b) {
    return a.comprehensive_score > b.comprehensive_score;
  });
  return tokens;
}

// An unreadable count lets the candidate go on.
runtime::Task<bool> open_trade_limit_reached(const database::DatabasePool& pool) {
  // With the limit at 10, a count of 9 lets a buy through and 10 stops it.
  const Result<std::int32_t> count = co_await pool.get_open_trades_count();
  co_return count.ok() && *count >= kOpenTradeLimit;
}

// Whether `mint` ranks first over the whole cache now; among equal scores
// the one listed last.
runtime::Task<bool> is_top_token(const std::string& mint) {
  // Reads the cache again instead of using the pass's snapshot, since scores may have moved while
  // earlier candidates were processed.
  const std::vector<cache::TokenData> tokens = co_await cache::get_all_cached_tokens_validated();
  const cache::TokenData* top = nullptr;
  for (const auto& token : tokens) {
    // A NaN score taken as the first top would stay there, because each later comparison against
    // it is false.
    if (std::isnan(token.comprehensive_score)) continue;
    // The >= lets a later equal replace an earlier one: of two tokens at 70 the second wins. The
    // candidate order puts the first of them ahead, so a tied leader of the pass need not be the
    // top token here.
    if (top == nullptr || token.comprehensive_score >= top->comprehensive_score) top = &token;
  }
  co_return top != nullptr && top->mint == mint;
}

// One debug line per candle of the token's stored trades, with the RSI from
// the fifteenth candle on. Nothing else uses them.
runtime::Task<void> log_top_candidate_candles(const BuyEngineHandles& handles, const std::string& mint) {
  std::uint64_t timeframe_seconds = 0;
  {
    // The guard lives in this inner block so that the configuration is unlocked before the
    // database read below. A missed lock costs just the log lines; the caller goes on with the
    // buy.
    std::optional<runtime::MutexGuard<TradingConfiguration>> config =
        co_await handles.trading_config->lock_for(kDiagnosticLockLimit);
    if (!config) {
      kLog.warn("Config lock timeout in candle logger");
      co_return;
    }
    timeframe_seconds = (*config)->global_config.timeframe_seconds;
  }
  const std::string short_mint = utils::short_address(mint);
  const Result<std::vector<database::RawTransaction>> stored = co_await handles.db_pool->get_transactions_by_mint(mint);
  if (!stored.ok()) {
    kLog.warn("Failed to log candles for {}: {}", short_mint, stored.error());
    co_return;
  }
  std::vector<stats::ChartCandle> candles = stats::build_candles(*stored, timeframe_seconds);
  stats::fill_chart_rsi(candles);
  for (const auto& candle : candles) {
    if (candle.rsi_value) {
      kLog.debug("🕯️ [TOP-CANDLES] {} {} close {} RSI {:.2f}", short_mint, candle.timestamp, candle.close,
                 *candle.rsi_value);
    } else {
      kLog.debug("🕯️ [TOP-CANDLES] {} {} close {} RSI -", short_mint, candle.timestamp, candle.close);
    }
  }
}

}  // namespace

// The handles are taken by value so that the coroutine's frame owns them across suspensions. The
// helpers borrow them and the mint by reference, which holds because each is awaited here before
// the loop moves on.
runtime::Task<Status> GlobalBuyEngine::process_tokens_by_priority(BuyEngineHandles handles) {
  const std::vector<cache::TokenData> candidates = candidates_of(co_await cache::get_all_cached_tokens_validated());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string& mint = candidates[i].mint;
    // From the second candidate on, a full book of trades ends the pass before further cooldown
    // and cache reads. The first skips this check and meets the same limit just before its buy.
    if (i > 0) {
      const bool full = co_await open_trade_limit_reached(*handles.db_pool);
      if (full) break;
    }
    const Status allowed = co_await BUY_COOLDOWN_MANAGER.can_attempt_buy(mint);
    if (!allowed.ok()) continue;
    // The copy passed on is this fresh one, not the ranked snapshot; a token that has left the
    // cache meanwhile is passed over.
    std::optional<cache::TokenData> fresh = co_await cache::get_cached_token(mint);
    if (!fresh) continue;
    const bool top = co_await is_top_token(mint);
    if (top && fresh->comprehensive_score >= kDiagnosticScore) co_await log_top_candidate_candles(handles, mint);
    // Counted again after the awaits above, so that the limit is tested right before the buy.
    // Being full skips just this candidate: the check at the loop's top ends the pass if that
    // still holds, and a trade closed in between lets it continue.
    const bool full = co_await open_trade_limit_reached(*handles.db_pool);
    if (full) continue;
    const Status processed = co_await process_token(std::move(*fresh), handles);
    if (!processed.ok()) {
      kLog.warn("[PRIORITY] Failed to process token {}: {}", utils::short_address(mint), processed.error());
    }
  }
  co_return Status{};
}

}  // namespace quorvel::strategy
