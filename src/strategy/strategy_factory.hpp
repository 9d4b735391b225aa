#pragma once

#include <memory>
#include <string_view>

#include "config/strategy_config.hpp"
#include "strategy/trading_strategy.hpp"

namespace quorvel::strategy {

// The old name under which the Bollinger strategy is still stored.
inline constexpr std::string_view kLegacyBollingerName = "macd_score";

// The strategy of a configured type ("score", "degen", "scalping", "rsi",
// "momentum", "bollinger" or "macd_score"), or null for any other type.
std::unique_ptr<TradingStrategy> make_strategy(std::string_view type, config::StrategyParameters parameters);

}  // namespace quorvel::strategy
