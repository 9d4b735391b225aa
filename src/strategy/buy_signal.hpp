#pragma once

#include <optional>
#include <vector>

#include "indicators/candle.hpp"
#include "indicators/indicator_set.hpp"

namespace quorvel::strategy {

// A buy decision, with the candles and indicator series behind it when the
// strategy computed them, so that the trade can keep them.
struct BuySignal {
  bool should_buy = false;
  std::optional<std::vector<indicators::Candle>> candles;
  std::optional<indicators::IndicatorSet> indicators;
};

}  // namespace quorvel::strategy
