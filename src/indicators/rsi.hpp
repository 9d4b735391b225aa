#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "indicators/candle.hpp"

namespace quorvel::indicators {

// The RSI period of the stored-price RSI, the chart and the candle tick.
inline constexpr std::uint32_t kRsiPeriod = 14;

// The one RSI rule of the program, over prices oldest first: the changes of
// the last `period` + 1 prices; a rise is a gain, a fall a loss (a zero change
// counts in neither); plain means of the `period` gains and losses, no
// smoothing. 100 when the mean loss is exactly 0, else
// 100 - 100 / (1 + gain / loss). Absent with fewer than `period` + 1 prices
// or a period of 0.
std::optional<double> rsi_of_prices(std::span<const double> prices, std::uint32_t period = kRsiPeriod);

// The rule applied at every candle from index 14 on, to the closes of that
// candle and the 14 before it: count - 14 values, value k for candle k + 14.
// Absent with 14 candles or fewer (`count` is capped at the list's size).
std::optional<std::vector<double>> calculate_rsi_series(const std::vector<indicators::Candle>& candles, std::size_t count);

// The rule kept up to date one close at a time over the latest closes.
class RsiWindow {
 public:
  explicit RsiWindow(std::uint32_t period);

  std::optional<double> update(double close);

 private:
  std::uint32_t period_;
  std::deque<double> closes_;  // at most period + 1
};

}  // namespace quorvel::indicators
