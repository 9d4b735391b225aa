#include "indicators/obv.hpp"

namespace quorvel::indicators {

ObvCalculator::ObvCalculator(std::size_t period) : period_(period) {}

ObvUpdate ObvCalculator::update(double close, double volume) {
  if (previous_close_) {
    if (close > *previous_close_) {
      obv_ += volume;
    } else if (close < *previous_close_) {
      obv_ -= volume;
    }
  }
  ObvUpdate out{obv_, std::nullopt};
  if (period_ > 0) {
    history_.push_back(obv_);
    sum_ += obv_;
    if (history_.size() > period_) {
      sum_ -= history_.front();
      history_.pop_front();
    }
  }
  previous_close_ = close;
  ++count_;
  if (period_ > 0 && count_ >= period_) out.ma = sum_ / static_cast<double>(period_);
  return out;
}

}  // namespace quorvel::indicators
