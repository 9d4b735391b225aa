#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cache/cached_token_list.hpp"
#include "cache/token_cache.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/kept_reads.hpp"
#include "log/log.hpp"
#include "stats/charts.hpp"
#include "trading/buy/buy_cooldown.hpp"
#include "trading/buy/buy_criteria.hpp"
#include "trading/buy/global_buy_engine.hpp"
#include "utils/log_text.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::global_buy_engine"};

constexpr std::int32_t kOpenTradeLimit = 10;
constexpr double kDiagnosticScore = 60.0;
constexpr auto kDiagnosticLockLimit = std::chrono::milliseconds(50);

// The cached mints that could be candidates, as walked, with the cache's
// write count from before the walk.
struct ScoreWalk {
  std::vector<cache::ScoredMint> scored;
  std::uint64_t writes = 0;
};

runtime::Task<ScoreWalk> walk_scores() {
  ScoreWalk walk;
  walk.writes = cache::token_cache()->writes();
  walk.scored = co_await cache::cached_scores_at_least(kBuyScoreFloor);
  co_return walk;
}

// The candidates of a pass: the cached mints of a score of at least the
// floor that have stored trades, best first, equal scores in the cache's
// order, as the walk lists them. Only their scores are read, never their
// records.
runtime::Task<std::vector<cache::ScoredMint>> candidates_of(const ScoreWalk& walk) {
  std::vector<std::string> mints;
  mints.reserve(walk.scored.size());
  for (const auto& candidate : walk.scored) mints.push_back(candidate.mint);
  const std::vector<bool> keep = co_await cache::keep_mints_with_stored_trades(mints);
  std::vector<cache::ScoredMint> candidates;
  candidates.reserve(walk.scored.size());
  for (std::size_t i = 0; i < walk.scored.size(); ++i)
    if (keep[i]) candidates.push_back(walk.scored[i]);
  co_return candidates;
}

// An unreadable count lets the candidate go on. Kept in memory in step with
// the pool's writes, so the pass waits on no database answer for it.
runtime::Task<bool> open_trade_limit_reached(const database::DatabasePool& pool) {
  const runtime::Result<std::int32_t> count = co_await database::read_open_trades_count(pool);
  co_return count.ok() && *count >= kOpenTradeLimit;
}

// Whether `mint`, whose record scores at least the floor, ranks first over
// the whole cache now; among equal scores the one listed last. `walk` is
// walked again only when the cache was written since.
runtime::Task<bool> is_top_token(const std::string& mint, ScoreWalk& walk) {
  if (cache::token_cache()->writes() != walk.writes) walk = co_await walk_scores();
  const cache::ScoredMint* top = nullptr;
  for (const auto& rival : walk.scored) {
    if (top == nullptr || rival.score >= top->score) top = &rival;
  }
  co_return top != nullptr && top->mint == mint;
}

// One debug line per candle of the token's stored trades, with the RSI from
// the fifteenth candle on. Nothing else uses them.
runtime::Task<void> log_top_candidate_candles(const BuyEngineHandles& handles, const std::string& mint) {
  std::uint64_t timeframe_seconds = 0;
  {
    std::optional<runtime::MutexGuard<config::TradingConfiguration>> config =
        co_await handles.trading_config->lock_for(kDiagnosticLockLimit);
    if (!config) {
      kLog.warn("Config lock timeout in candle logger");
      co_return;
    }
    timeframe_seconds = (*config)->global_config.timeframe_seconds;
  }
  const std::string short_mint = utils::short_address(mint);
  const runtime::Result<std::vector<database::RawTransaction>> stored = co_await handles.db_pool->get_transactions_by_mint(mint);
  if (!stored.ok()) {
    kLog.warn("Failed to log candles for {}: {}", short_mint, stored.error());
    co_return;
  }
  std::vector<cache::ChartCandle> candles = cache::build_candles(*stored, timeframe_seconds);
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

runtime::Task<runtime::Status> GlobalBuyEngine::process_tokens_by_priority(BuyEngineHandles handles) {
  ScoreWalk walk = co_await walk_scores();
  const std::vector<cache::ScoredMint> candidates = co_await candidates_of(walk);
  for (const cache::ScoredMint& candidate : candidates) {
    const std::string& mint = candidate.mint;
    const runtime::Status allowed = co_await BUY_COOLDOWN_MANAGER.can_attempt_buy(mint);
    if (!allowed.ok()) continue;
    std::optional<records::TokenData> fresh = co_await cache::get_cached_token(mint);
    if (!fresh) continue;
    // The diagnostic writes debug lines only: with none to write it reads nothing.
    if (fresh->comprehensive_score >= kDiagnosticScore && logging::enabled(logging::Level::Debug)) {
      const bool top = co_await is_top_token(mint, walk);
      if (top) co_await log_top_candidate_candles(handles, mint);
    }
    // Asked once per candidate that gets this far, not for those the gates
    // hold back: at the limit the pass ends here.
    const bool full = co_await open_trade_limit_reached(*handles.db_pool);
    if (full) break;
    const runtime::Status processed = co_await process_token(std::move(*fresh), handles);
    if (!processed.ok()) {
      kLog.warn("[PRIORITY] Failed to process token {}: {}", utils::short_address(mint), processed.error());
    }
  }
  co_return runtime::Status{};
}

}  // namespace quorvel::trading
