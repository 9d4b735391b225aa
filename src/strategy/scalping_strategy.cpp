#include "strategy/scalping_strategy.hpp"

#include <fmt/format.h>

namespace quorvel::strategy {

namespace {
constexpr double kScoreThreshold = 45.0;
constexpr double kMinActivity = 80.0;
constexpr double kProfitTarget = 8.0;
constexpr double kRapidExitLoss = 5.0;
constexpr double kMaxHoldMinutes = 10.0;
constexpr double kMsPerMinute = 60'000.0;
}  // namespace

// Buys busy tokens only: the scalp score threshold and the activity minimum
// reached, on top of the entry threshold.
runtime::Task<runtime::Result<bool>> ScalpingStrategy::should_buy(const records::TokenData& token,
                                                         const database::DatabasePool*) const {
  co_return token.comprehensive_score >= param("scalp_score_threshold", kScoreThreshold) &&
      token.activity_score >= param("min_activity_threshold", kMinActivity) && reaches_entry_threshold(token);
}

// Takes the quick profit, cuts a loss early, and never holds past the maximum.
runtime::Task<runtime::Result<SellSignal>> ScalpingStrategy::should_sell(const records::TokenData&,
                                                                const PositionState& position) const {
  const double profit = position.current_profit_pct;
  const double target = param("quick_profit_target", kProfitTarget);
  if (profit >= target) co_return SellSignal{true, fmt::format("Scalp profit target hit: {:.2f}% >= {:.2f}%", profit, target)};
  const double loss = param("rapid_exit_loss_threshold", kRapidExitLoss);
  if (profit <= -loss) co_return SellSignal{true, fmt::format("Scalp rapid exit: {:.2f}% <= -{:.2f}%", profit, loss)};
  const double max_minutes = param("max_hold_minutes", kMaxHoldMinutes);
  if (position.held_ms && static_cast<double>(*position.held_ms) >= max_minutes * kMsPerMinute) {
    const double minutes = static_cast<double>(*position.held_ms) / kMsPerMinute;
    co_return SellSignal{true, fmt::format("Scalp max hold reached: {:.1f} min >= {} min", minutes, max_minutes)};
  }
  co_return SellSignal{};
}

}  // namespace quorvel::strategy
