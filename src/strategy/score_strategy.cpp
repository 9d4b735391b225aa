#include "strategy/score_strategy.hpp"

#include <fmt/format.h>

namespace quorvel::strategy {

namespace {
constexpr double kScoreEntryThreshold = 60.0;
constexpr double kMinMarketCapUsd = 10000.0;
constexpr double kExitRetracePct = 10.0;
}  // namespace

// Buys on the score alone: the score entry threshold and the market cap
// minimum reached.
runtime::Task<runtime::Result<bool>> ScoreStrategy::should_buy(const records::TokenData& token,
                                                      const database::DatabasePool*) const {
  co_return token.comprehensive_score >= param("score_entry_threshold", kScoreEntryThreshold) &&
      reaches_entry_threshold(token) && meets_min_market_cap(token, param("mcap_min_usd", kMinMarketCapUsd));
}

// Sells once the profit has given back the retrace (in percentage points)
// from a peak that was a gain.
runtime::Task<runtime::Result<SellSignal>> ScoreStrategy::should_sell(const records::TokenData&,
                                                             const PositionState& position) const {
  const double retrace = param("exit_retrace_pct", kExitRetracePct);
  const double given_back = position.peak_profit_pct - position.current_profit_pct;
  if (!(position.peak_profit_pct > 0.0 && given_back >= retrace)) co_return SellSignal{};
  co_return SellSignal{true, fmt::format("Score retrace: {:.2f}% from peak {:.2f}% (>= {:.2f}%)", position.current_profit_pct,
                                         position.peak_profit_pct, retrace)};
}

}  // namespace quorvel::strategy
