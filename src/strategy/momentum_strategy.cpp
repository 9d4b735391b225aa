#include "strategy/momentum_strategy.hpp"

#include <fmt/format.h>

namespace quorvel::strategy {

namespace {
constexpr double kMomentumThreshold = 50.0;
constexpr double kExitMomentumThreshold = 5.0;
}  // namespace

// Buys when the momentum score reaches its threshold and the score its entry
// threshold.
runtime::Task<runtime::Result<bool>> MomentumStrategy::should_buy(const records::TokenData& token,
                                                         const database::DatabasePool*) const {
  co_return token.momentum_score >= param("momentum_threshold", kMomentumThreshold) &&
      reaches_entry_threshold(token);
}

// Sells when the momentum has faded below the exit threshold.
runtime::Task<runtime::Result<SellSignal>> MomentumStrategy::should_sell(const records::TokenData& token,
                                                                const PositionState&) const {
  const double threshold = param("exit_momentum_threshold", kExitMomentumThreshold);
  if (!(token.momentum_score < threshold)) co_return SellSignal{};
  co_return SellSignal{true, fmt::format("Momentum faded: {:.2f} < {:.2f}", token.momentum_score, threshold)};
}

}  // namespace quorvel::strategy
