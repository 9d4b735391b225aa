// Candles and the technical indicators over them: RSI, Bollinger bands, MACD, EMA, OBV.

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "indicators/bollinger.hpp"
#include "indicators/candle.hpp"
#include "indicators/macd.hpp"
#include "indicators/obv.hpp"
#include "indicators/rsi.hpp"

namespace quorvel::indicators {

// Periods and width of one indicator calculation. The defaults are the
// classic ones, which the Bollinger strategy uses as they are.
struct IndicatorParams {
  std::uint32_t macd_fast_period = 12;
  std::uint32_t macd_slow_period = 26;
  std::uint32_t macd_signal_period = 9;
  std::uint32_t rsi_period = kRsiPeriod;
  std::uint32_t obv_ma_period = 30;
  std::uint32_t bollinger_period = 20;
  double bollinger_width = 2.0;  // standard deviations

  bool operator==(const IndicatorParams&) const = default;
};

// Every indicator at one candle.
struct IndicatorPoint {
  MacdPoint macd;
  std::optional<double> rsi;
  double obv = 0.0;
  std::optional<double> obv_ma;
  std::optional<BollingerBand> bollinger;
};

// Five series, one entry per candle, oldest first. An entry is absent while
// its indicator has seen too few candles.
struct IndicatorSet {
  std::vector<MacdPoint> macd;
  std::vector<std::optional<double>> rsi;
  std::vector<double> obv;
  std::vector<std::optional<double>> obv_ma;
  std::vector<std::optional<BollingerBand>> bollinger;

  void append(const IndicatorPoint& point);
};

// All indicators of one token, updated one closed candle at a time. Its
// points equal those of `calculate_indicators` over the same candles.
class IncrementalIndicators {
 public:
  explicit IncrementalIndicators(const IndicatorParams& params);

  IndicatorPoint update(const indicators::Candle& candle);

 private:
  Macd macd_;
  RsiWindow rsi_;
  ObvCalculator obv_;
  BollingerWindow bollinger_;
};

// The OBV takes each candle's close and volume, the rest the closes. An empty
// list gives empty series.
IndicatorSet calculate_indicators(const std::vector<indicators::Candle>& candles, const IndicatorParams& params);

}  // namespace quorvel::indicators
