/*
 * Keeps the average in one accumulator, which holds a plain sum until the seed is complete.
 */
#include "indicators/ema.hpp"

namespace quorvel::indicators {

Ema::Ema(std::uint32_t period) : period_(period), alpha_(2.0 / (static_cast<double>(period) + 1.0)) {}

std::optional<double> Ema::update(double value) {
  if (period_ == 0) return std::nullopt;
  // With period 3, the values 1, 2, 3 give none, none, 2; then alpha_ is 0.5 and 4 gives 3.
  if (seen_ < period_) {
    value_ += value;
    if (++seen_ < period_) return std::nullopt;
    value_ /= period_;
    return value_;
  }
  value_ += alpha_ * (value - value_);
  return value_;
}

}  // namespace quorvel::indicators
