#include "indicators/rsi.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel::indicators {

namespace {

template <class It>
double rsi_of_window(It first, It last, std::uint32_t period) {
  double gains = 0.0;
  double losses = 0.0;
  for (It prev = first++; first != last; prev = first++) {
    const double change = *first - *prev;
    if (change > 0.0) {
      gains += change;
    } else {
      losses += std::abs(change);
    }
  }
  const double avg_gain = gains / period;
  const double avg_loss = losses / period;
  if (avg_loss == 0.0) return 100.0;
  return 100.0 - 100.0 / (1.0 + avg_gain / avg_loss);
}

}  // namespace

std::optional<double> rsi_of_prices(std::span<const double> prices, std::uint32_t period) {
  if (period == 0 || prices.size() < std::size_t{period} + 1) return std::nullopt;
  return rsi_of_window(prices.end() - period - 1, prices.end(), period);
}

std::optional<std::vector<double>> calculate_rsi_series(const std::vector<indicators::Candle>& candles, std::size_t count) {
  count = std::min(count, candles.size());
  if (count <= kRsiPeriod) return std::nullopt;
  std::vector<double> closes;
  closes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) closes.push_back(candles[i].close);
  std::vector<double> values;
  values.reserve(count - kRsiPeriod);
  for (std::size_t j = kRsiPeriod; j < count; ++j) {
    values.push_back(rsi_of_window(closes.begin() + (j - kRsiPeriod), closes.begin() + j + 1, kRsiPeriod));
  }
  return values;
}

RsiWindow::RsiWindow(std::uint32_t period) : period_(period) {}

std::optional<double> RsiWindow::update(double close) {
  if (period_ == 0) return std::nullopt;
  closes_.push_back(close);
  if (closes_.size() > std::size_t{period_} + 1) closes_.pop_front();
  if (closes_.size() <= period_) return std::nullopt;
  return rsi_of_window(closes_.begin(), closes_.end(), period_);
}

}  // namespace quorvel::indicators
