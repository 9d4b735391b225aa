/*
 * Chains three averages: the fast and slow ones take the closes, and the signal one takes their
 * difference. The resulting point is then read as a Buy, Sell or Neutral label or as a score from
 * 0 to 100.
 */
#include "indicators/macd.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel::indicators {

Macd::Macd(std::uint32_t fast_period, std::uint32_t slow_period, std::uint32_t signal_period)
    : fast_(fast_period), slow_(slow_period), signal_(signal_period) {}

MacdPoint Macd::update(double close) {
  MacdPoint point;
  const std::optional<double> fast = fast_.update(close);
  const std::optional<double> slow = slow_.update(close);
  // Both averages have already taken the close, so neither falls behind during warm-up. With
  // periods 12, 26 and 9 the MACD starts at the 26th close and the signal at the 34th.
  if (!fast || !slow) return point;
  point.macd = *fast - *slow;
  point.signal = signal_.update(*point.macd);
  if (point.signal) point.histogram = *point.macd - *point.signal;
  return point;
}

std::string_view macd_signal(const MacdPoint& point) {
  if (point.histogram && *point.histogram > 0.0) return "Buy";
  if (point.histogram && *point.histogram < 0.0) return "Sell";
  return "Neutral";
}

std::optional<double> macd_score(const MacdPoint& point) {
  if (!point.histogram) return std::nullopt;
  // MACD 3 and signal 1 give 50 + 50 * 2 / 3, about 83.3. Opposite signs can pass the range: 1 and
  // -1 give 150, clamped to 100.
  const double scale = std::max(std::abs(*point.macd), std::abs(*point.signal));
  // Both lines are zero here, and dividing would give NaN.
  if (scale == 0.0) return 50.0;
  return std::clamp(50.0 + 50.0 * *point.histogram / scale, 0.0, 100.0);
}

}  // namespace quorvel::indicators
