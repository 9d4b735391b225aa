/*
 * Feeds prices one at a time into a sliding window and checks its mean, its spread, its precision
 * on tiny prices and a period of zero.
 */
#include "indicators/bollinger.hpp"

#include <cmath>
#include <vector>

#include <gmock/gmock.h>

namespace quorvel::indicators {
namespace {

TEST(BollingerWindow, PopulationDeviationAroundTheSimpleMean) {
  BollingerWindow window(3, 2.0);
  EXPECT_FALSE(window.update(1).has_value());
  EXPECT_FALSE(window.update(2).has_value());
  const auto band = window.update(3);
  ASSERT_TRUE(band.has_value());
  // Squared distances 1, 0 and 1 over n = 3; dividing by n - 1 would give 1 instead of 2/3.
  const double spread = 2.0 * std::sqrt(2.0 / 3.0);
  EXPECT_DOUBLE_EQ(band->middle, 2.0);
  EXPECT_DOUBLE_EQ(band->upper, 2.0 + spread);
  EXPECT_DOUBLE_EQ(band->lower, 2.0 - spread);
  const auto next = window.update(6);  // window 2, 3, 6
  EXPECT_DOUBLE_EQ(next->middle, 11.0 / 3.0);
}

TEST(BollingerWindow, KeepsItsDigitsOnTinyCloselySpacedPrices) {
  // Prices around 3e-8 SOL a token that differ in the seventh digit.
  BollingerWindow window(2, 1.0);
  window.update(3.0000000e-8);
  const auto band = window.update(3.0000002e-8);
  ASSERT_TRUE(band.has_value());
  // The deviation of two prices is half their gap, 1e-15. Taken from a difference of squares near
  // 9e-16, its variance of 1e-30 would mostly drown in rounding.
  EXPECT_NEAR((band->upper - band->middle) / 1e-15, 1.0, 1e-6);
}

TEST(BollingerWindow, PeriodZeroNeverGivesABand) {
  BollingerWindow window(0, 2.0);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(window.update(i).has_value());
}

}  // namespace
}  // namespace quorvel::indicators
