#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "indicators/ema.hpp"

namespace quorvel::indicators {

// One MACD entry: the MACD line (fast EMA - slow EMA), its signal line (an EMA
// of the MACD line) and the histogram (line - signal). Each is absent until
// enough closes were seen.
struct MacdPoint {
  std::optional<double> macd;
  std::optional<double> signal;
  std::optional<double> histogram;

  bool operator==(const MacdPoint&) const = default;
};

class Macd {
 public:
  Macd(std::uint32_t fast_period, std::uint32_t slow_period, std::uint32_t signal_period);

  MacdPoint update(double close);

 private:
  Ema fast_;
  Ema slow_;
  Ema signal_;
};

// "Buy" while the MACD line is above its signal line (positive histogram),
// "Sell" while it is below, "Neutral" when they are equal or not yet known.
std::string_view macd_signal(const MacdPoint& point);

// 0 to 100, 50 neutral: 50 + 50 * histogram / max(|macd|, |signal|), clamped.
// Dividing by the larger line keeps the score free of the token's price
// scale. Absent without a histogram; 50 when both lines are 0.
std::optional<double> macd_score(const MacdPoint& point);

}  // namespace quorvel::indicators
