/*
 * Checks the batch calculation of all indicators and its agreement with the incremental one. Both
 * are fed the same synthetic wave of candles. A series has one entry per candle, so index i refers
 * to the same candle in each of them, and values not yet computable are absent rather than NaN or
 * left out.
 */
#include "indicators/indicator_set.hpp"

#include <cmath>
#include <vector>

#include <gmock/gmock.h>

namespace quorvel::indicators {
namespace {

// A sine on a slow rise, so there are gains as well as losses, and the close stays at or above
// 0.7e-6.
std::vector<indicators::Candle> wave(std::size_t n) {
  std::vector<indicators::Candle> out;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i);
    indicators::Candle c;
    c.timestamp = static_cast<std::int64_t>(i) * 1000;
    c.close = 1e-6 * (1.0 + 0.3 * std::sin(x / 5.0) + 0.01 * x);
    c.open = c.high = c.low = c.close;
    c.volume = 0.5 + static_cast<double>(i % 7);
    out.push_back(c);
  }
  return out;
}

// An absent value passes, since absence is right at the start of a series; what is ruled out is a
// present NaN or infinity.
bool finite(const std::optional<double>& v) { return !v || std::isfinite(*v); }

class IndicatorLengths : public ::testing::TestWithParam<std::size_t> {};

TEST_P(IndicatorLengths, OneEntryPerCandleAndNeverNaN) {
  const std::size_t n = GetParam();
  const IndicatorSet set = calculate_indicators(wave(n), IndicatorParams{});
  EXPECT_EQ(set.macd.size(), n);
  EXPECT_EQ(set.rsi.size(), n);
  EXPECT_EQ(set.obv.size(), n);
  EXPECT_EQ(set.obv_ma.size(), n);
  EXPECT_EQ(set.bollinger.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_TRUE(finite(set.macd[i].macd) && finite(set.macd[i].signal) && finite(set.macd[i].histogram)) << i;
    EXPECT_TRUE(finite(set.rsi[i]) && finite(set.obv_ma[i]) && std::isfinite(set.obv[i])) << i;
    if (set.bollinger[i]) {
      EXPECT_TRUE(std::isfinite(set.bollinger[i]->lower) && std::isfinite(set.bollinger[i]->upper));
    }
  }
}

// Besides none and one, the counts sit on both sides of a first value: 14 and 15 for the RSI, 19
// and 20 for the bands, 33 and 34 for the signal.
INSTANTIATE_TEST_SUITE_P(Counts, IndicatorLengths, ::testing::Values(0, 1, 14, 15, 19, 20, 33, 34, 100));

// Where each series starts with the classic parameters: MACD line at the 26th
// candle, signal and histogram at the 34th, RSI at the 15th, the OBV average
// at the 30th, the bands at the 20th.
TEST(CalculateIndicators, TooFewCandlesLeaveValuesAbsent) {
  const IndicatorSet set = calculate_indicators(wave(40), IndicatorParams{});
  auto first_present = [](const auto& series, auto has) {
    for (std::size_t i = 0; i < series.size(); ++i) {
      if (has(series[i])) return i;
    }
    // The size stands for "no value present", which no expected index below equals.
    return series.size();
  };
  EXPECT_EQ(first_present(set.macd, [](const MacdPoint& p) { return p.macd.has_value(); }), 25u);
  // The line starts at index 25 and the signal needs nine of its values, 25 to 33.
  EXPECT_EQ(first_present(set.macd, [](const MacdPoint& p) { return p.histogram.has_value(); }), 33u);
  EXPECT_EQ(first_present(set.rsi, [](const auto& v) { return v.has_value(); }), 14u);
  EXPECT_EQ(first_present(set.obv_ma, [](const auto& v) { return v.has_value(); }), 29u);
  EXPECT_EQ(first_present(set.bollinger, [](const auto& v) { return v.has_value(); }), 19u);
}

TEST(CalculateIndicators, IncrementalUpdatesGiveTheSamePoints) {
  const std::vector<indicators::Candle> candles = wave(120);
  IndicatorParams params;
  params.macd_fast_period = 5;
  params.macd_slow_period = 11;
  params.macd_signal_period = 4;
  params.obv_ma_period = 7;
  params.bollinger_period = 9;
  params.bollinger_width = 1.5;
  const IndicatorSet set = calculate_indicators(candles, params);
  // One instance takes the candles in order, because each update builds on those before it.
  IncrementalIndicators incremental(params);
  for (std::size_t i = 0; i < candles.size(); ++i) {
    const IndicatorPoint p = incremental.update(candles[i]);
    // Exact equality without a tolerance, so a change to the arithmetic of one path must be made
    // in the other too.
    EXPECT_EQ(p.macd, set.macd[i]) << i;
    EXPECT_EQ(p.rsi, set.rsi[i]) << i;
    EXPECT_EQ(p.obv, set.obv[i]) << i;
    EXPECT_EQ(p.obv_ma, set.obv_ma[i]) << i;
    EXPECT_EQ(p.bollinger, set.bollinger[i]) << i;
  }
}

}  // namespace
}  // namespace quorvel::indicators
