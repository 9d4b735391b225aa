/*
 * Turns a configured type string into a strategy object that owns its own parameters, by exact,
 * case-sensitive comparison against a fixed list of names.
 */
#include "strategy/strategy_factory.hpp"

#include "strategy/bollinger_strategy.hpp"
#include "strategy/degen_strategy.hpp"
#include "strategy/momentum_strategy.hpp"
#include "strategy/rsi_strategy.hpp"
#include "strategy/scalping_strategy.hpp"
#include "strategy/score_strategy.hpp"

namespace quorvel::strategy {

std::unique_ptr<TradingStrategy> make_strategy(std::string_view type, config::StrategyParameters parameters) {
  if (type == "score") return std::make_unique<ScoreStrategy>(std::move(parameters));
  if (type == "degen") return std::make_unique<DegenStrategy>(std::move(parameters));
  if (type == "scalping") return std::make_unique<ScalpingStrategy>(std::move(parameters));
  if (type == "rsi") return std::make_unique<RsiStrategy>(std::move(parameters));
  if (type == "momentum") return std::make_unique<MomentumStrategy>(std::move(parameters));
  // Two names lead to one class, so a configuration with entries under both gets two separate
  // Bollinger objects.
  if (type == "bollinger" || type == kLegacyBollingerName) return std::make_unique<BollingerStrategy>(std::move(parameters));
  // Null is not logged here; load_strategies warns about the type and skips the entry.
  return nullptr;
}

}  // namespace quorvel::strategy
