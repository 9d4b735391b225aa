#pragma once

#include <cstdint>

#include "config/trading_config.hpp"

namespace quorvel::trading {

// Whether a price update at `now_ms` (synchronised clock) starts a buying
// pass: every one in live mode, else the first of each window of
// `timeframe_seconds`, whose start it then keeps in `last_window_start`. A
// time frame of 0 s forms no window and is treated as live.
bool buying_pass_due(const config::GlobalTradingConfig& config, std::int64_t now_ms, std::int64_t& last_window_start);

}  // namespace quorvel::trading
