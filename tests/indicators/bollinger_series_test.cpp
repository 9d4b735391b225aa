/*
 * Checks that a candle series gives nothing below twenty closes and then one band per window, on
 * closes whose mean and deviation can be worked out by hand.
 */
#include "indicators/bollinger_series.hpp"

#include <cmath>

#include <gmock/gmock.h>

namespace quorvel::indicators {
namespace {

// Closes run from 1 to `count`, so a window's mean is the midpoint of its ends: (1 + 20) / 2 =
// 10.5.
std::vector<indicators::Candle> candles_closing_at(int count) {
  std::vector<indicators::Candle> candles;
  for (int i = 1; i <= count; ++i) {
    indicators::Candle c;
    c.timestamp = i * 1000;
    c.close = i;
    c.open = c.high = c.low = 100.0;  // never read
    candles.push_back(c);
  }
  return candles;
}

TEST(BollingerSeries, OneBandPerWindowOfTwentyCloses) {
  EXPECT_FALSE(calculate_bollinger_series({}).has_value());
  EXPECT_FALSE(calculate_bollinger_series(candles_closing_at(19)).has_value());
  ASSERT_EQ(calculate_bollinger_series(candles_closing_at(20))->size(), 1u);

  const auto bands = calculate_bollinger_series(candles_closing_at(25));
  ASSERT_TRUE(bands.has_value());
  // 25 - 20 + 1 = 6 windows.
  ASSERT_EQ(bands->size(), 6u);
  // Closes 1..20, then 6..25: mean in the middle, population deviation
  // sqrt((20^2 - 1) / 12) on either side, the lower band first.
  const double spread = 2.0 * std::sqrt(399.0 / 12.0);
  EXPECT_DOUBLE_EQ(bands->front().middle, 10.5);
  EXPECT_DOUBLE_EQ(bands->front().lower, 10.5 - spread);
  EXPECT_DOUBLE_EQ(bands->front().upper, 10.5 + spread);
  EXPECT_DOUBLE_EQ(bands->back().middle, 15.5);
  EXPECT_DOUBLE_EQ(bands->back().lower, 15.5 - spread);
}

}  // namespace
}  // namespace quorvel::indicators
