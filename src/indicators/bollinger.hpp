#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace quorvel::indicators {

struct BollingerBand {
  double lower = 0.0;
  double middle = 0.0;
  double upper = 0.0;

  bool operator==(const BollingerBand&) const = default;
};

// Bollinger bands over the latest `period` closes: the simple mean plus and
// minus `width` standard deviations. The deviation is the population one
// (divided by the period, not period - 1), as the bands were defined: the
// window is the whole set being described, not a sample of a larger one.
// Absent until `period` closes were seen; a period of 0 never gives a band.
class BollingerWindow {
 public:
  BollingerWindow(std::uint32_t period, double width);

  std::optional<BollingerBand> update(double close);

 private:
  std::uint32_t period_;
  double width_;
  std::deque<double> closes_;  // at most `period`
};

}  // namespace quorvel::indicators
