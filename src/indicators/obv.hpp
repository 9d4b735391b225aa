#pragma once

#include <cstddef>
#include <deque>
#include <optional>

namespace quorvel::indicators {

struct ObvUpdate {
  double obv = 0.0;
  std::optional<double> ma;  // mean of the last `period` OBV values
};

// Running on-balance volume with its moving average.
class ObvCalculator {
 public:
  explicit ObvCalculator(std::size_t period);

  // The volume is added when the close is above the previous close and
  // subtracted when below; equal closes and the first update leave the OBV as
  // it is. The average is absent for the first period - 1 updates, and always
  // with a period of 0.
  ObvUpdate update(double close, double volume);

 private:
  std::optional<double> previous_close_;
  // Only the window of the average is kept: older values are never read, and
  // a token's tracker lives for as long as it trades.
  std::deque<double> history_;
  std::size_t period_;
  double obv_ = 0.0;
  double sum_ = 0.0;  // of the values in `history_`
  std::size_t count_ = 0;
};

}  // namespace quorvel::indicators
