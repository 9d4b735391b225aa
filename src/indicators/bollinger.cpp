#include "indicators/bollinger.hpp"

#include <cmath>

namespace quorvel::indicators {

BollingerWindow::BollingerWindow(std::uint32_t period, double width) : period_(period), width_(width) {}

std::optional<BollingerBand> BollingerWindow::update(double close) {
  if (period_ == 0) return std::nullopt;
  closes_.push_back(close);
  if (closes_.size() > period_) closes_.pop_front();
  if (closes_.size() < period_) return std::nullopt;
  // Two passes: token prices are tiny and close together, where the one-pass
  // sum of squares loses most of its digits.
  double sum = 0.0;
  for (double c : closes_) sum += c;
  const double mean = sum / period_;
  double squares = 0.0;
  for (double c : closes_) squares += (c - mean) * (c - mean);
  const double spread = width_ * std::sqrt(squares / period_);
  return BollingerBand{mean - spread, mean, mean + spread};
}

}  // namespace quorvel::indicators
