#pragma once

#include <cstdint>
#include <optional>

namespace quorvel::indicators {

// Exponential moving average, the textbook form: smoothing 2 / (period + 1),
// seeded with the simple mean of the first `period` values. Absent until
// `period` values were seen; a period of 0 never gives a value.
class Ema {
 public:
  explicit Ema(std::uint32_t period);

  std::optional<double> update(double value);

 private:
  std::uint32_t period_;
  std::uint32_t seen_ = 0;
  double alpha_;
  double value_ = 0.0;  // running sum while seeding, then the average
};

}  // namespace quorvel::indicators
