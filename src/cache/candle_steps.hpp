#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// How one frame's candle grows from its trades, for every builder of candles
// (charts, the running candle tracker, the buy check's kept candles).
namespace quorvel::cache {

// Start (seconds) of the frame that holds `seconds`, truncating as the frames
// of stored trades always have.
inline std::int64_t frame_start(std::int64_t seconds, std::uint64_t frame_seconds) {
  if (frame_seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
  return seconds - seconds % static_cast<std::int64_t>(frame_seconds);
}

// One frame's candle, opened by its first trade and extended by each later
// one in time order: the last closes it, prices that are not numbers leave
// the high and the low alone, and the volume adds up the SOL moved.
template <class Candle>
void extend_candle(Candle& candle, double price, double sol_amount) {
  candle.close = price;
  if (!std::isnan(price)) {
    candle.high = std::max(candle.high, price);
    candle.low = std::min(candle.low, price);
  }
  candle.volume += std::abs(sol_amount);
}
template <class Candle>
Candle open_candle(std::int64_t start_ms, double price, double sol_amount) {
  Candle candle;
  candle.timestamp = start_ms;
  candle.open = price;
  candle.high = 0.0;
  candle.low = std::numeric_limits<double>::infinity();
  extend_candle(candle, price, sol_amount);
  return candle;
}

}  // namespace quorvel::cache
