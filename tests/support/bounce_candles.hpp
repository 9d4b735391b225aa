#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "indicators/candle.hpp"

namespace quorvel::strategy::fixtures {

inline indicators::Candle candle(std::int64_t index, double low, double close, double volume = 1.0) {
  return indicators::Candle{index * 3000, close, close, low, close, volume, std::nullopt, std::nullopt};
}

// 23 flat candles at 1.0, then a dip under the middle band (low 0.9) and a
// candle that stays above it: its close of 21.0 lifts the OBV and puts the
// last middle band at exactly 2.0, under its low of 2.5.
inline std::vector<indicators::Candle> bounce_candles() {
  std::vector<indicators::Candle> candles;
  for (int i = 0; i < 23; ++i) candles.push_back(candle(i, 1.0, 1.0));
  candles.push_back(candle(23, 0.9, 1.0));
  candles.push_back(candle(24, 2.5, 21.0));
  return candles;
}

}  // namespace quorvel::strategy::fixtures
