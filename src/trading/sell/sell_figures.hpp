#pragma once

#include <optional>

#include "config/trading_configuration.hpp"

namespace quorvel::trading {

// The profit of `current_price` over `buy_price` in percent, worked out in
// decimal arithmetic over the prices' shortest texts so that 0.85 against
// 1.0 gives exactly -15. 0 for a buy price of 0 and whenever a step fails.
double decimal_profit_pct(double buy_price, double current_price);

// The profit below which a trailing stop sells: the peak less
// `retrace_pct` percent of it, never below `min_protection` (which also
// stands in for a level that is not a number).
double trailing_stop_level(double peak_pct, double retrace_pct, double min_protection);

// The forced stop loss's threshold, positive: the configuration's stop loss
// when it is above 0, else 15 (also without a configuration).
double stop_loss_threshold(const std::optional<config::TradingConfiguration>& config);

}  // namespace quorvel::trading
