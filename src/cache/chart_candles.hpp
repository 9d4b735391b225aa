#pragma once

#include <cstdint>
#include <vector>

#include "database/raw_transaction.hpp"
#include "indicators/candle.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::cache {

// A chart candle is the cache's candle, in the same JSON form.
using ChartCandle = indicators::Candle;

// The trades grouped into candles of `timeframe_seconds`, oldest first; a
// frame without trades has no candle. Empty for a time frame of 0.
std::vector<ChartCandle> build_candles(const std::vector<database::RawTransaction>& transactions,
                                       std::uint64_t timeframe_seconds);

// The candles whose frame ended before the frame running at `now_ms`. A time
// frame of 0 is the live frame of one second.
std::vector<ChartCandle> completed_candles(const std::vector<ChartCandle>& candles, std::uint64_t timeframe_seconds,
                                           std::int64_t now_ms = runtime::synced_now_ms());

}  // namespace quorvel::cache
