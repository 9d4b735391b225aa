/*
 * Feeds the closes in order through one BollingerWindow and keeps only the bands it returns, so
 * the warm-up candles leave no entries.
 */
#include "indicators/bollinger_series.hpp"

namespace quorvel::indicators {

std::optional<std::vector<BollingerBand>> calculate_bollinger_series(std::span<const indicators::Candle> candles) {
  if (candles.size() < kBollingerPeriod) return std::nullopt;
  BollingerWindow window(kBollingerPeriod, kBollingerWidth);
  std::vector<BollingerBand> bands;
  // 25 candles give 25 - 20 + 1 = 6; the size check above keeps this unsigned subtraction from
  // wrapping.
  bands.reserve(candles.size() - kBollingerPeriod + 1);
  for (const auto& candle : candles) {
    if (auto band = window.update(candle.close)) bands.push_back(*band);
  }
  return bands;
}

}  // namespace quorvel::indicators
