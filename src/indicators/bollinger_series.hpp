#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "indicators/bollinger.hpp"
#include "indicators/candle.hpp"

namespace quorvel::indicators {

// The bands of the token cache and the stored-price reads: 20 closes, two
// deviations.
inline constexpr std::uint32_t kBollingerPeriod = 20;
inline constexpr double kBollingerWidth = 2.0;

// One band per window of 20 consecutive closes, the first ending at the 20th
// candle: count - 19 bands. Absent with 19 candles or fewer.
std::optional<std::vector<BollingerBand>> calculate_bollinger_series(std::span<const indicators::Candle> candles);

}  // namespace quorvel::indicators
