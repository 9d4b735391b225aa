#pragma once

#include <cstdint>

#include "config/trading_config.hpp"
#include "runtime/clock.hpp"

namespace quorvel::trading {

// The profit a tick's log throttle compares with: taken on every tenth
// update, and otherwise when the profit has moved more than 2 points from a
// reference that is a number.
void update_profit_log_reference(double& reference, std::uint64_t update_count, double profit_pct);

// Whether a tick logs its trailing-stop check: always on the first updates
// and from 5 s after the engine started; in between only for a finite
// profit more than 1 point off the reference (or with no reference yet).
bool profit_log_throttle_on(std::uint64_t update_count, runtime::Clock::duration since_start, double profit_pct,
                            double reference);

// Whether the strategy check runs on this price update. "live" (and a
// candle period of 0 s) checks every update; "timeframe" at most once per
// candle period, never in the period in which the trade opened. Moves
// `last_candle_ms` to the current period's start when it checks.
bool strategy_check_due(config::TimeframeMode mode, std::uint64_t timeframe_seconds, std::int64_t now_ms,
                        std::int64_t opened_at_ms, std::int64_t& last_candle_ms);

}  // namespace quorvel::trading
