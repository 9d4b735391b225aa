/*
 * Checks the numbers that decide a sale, which are the profit in percent, the trailing level and
 * the stop-loss threshold, at ordinary values and at those where the arithmetic breaks down.
 */
#include "trading/sell/sell_figures.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quorvel::trading {
namespace {

TEST(DecimalProfitPct, WorksInDecimalsAndGivesZeroWhereItCannot) {
  struct Case {
    double buy, current, want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {1.0, 0.85, -15.0},  // -15.000000000000002 in doubles
      {0.1, 0.3, 200.0},   // 199.99999999999997 in doubles
      {1.0, 1.4, 40.0},
      {0.00000003, 0.000000045, 50.0},
      {1e-13, 3.0000000000000004e-13, 200.0},  // a text finer than 28 places is cut, not read as 0
      {0.0, 5.0, 0.0},
      {nan, 5.0, 0.0},
      {1e30, 5.0, 0.0},  // beyond the decimal range: the buy price counts as 0
  };
  for (const Case& c : cases) {
    // Compared exactly, so that a result worked out in doubles would fail the first two cases.
    EXPECT_EQ(decimal_profit_pct(c.buy, c.current), c.want) << c.buy << " -> " << c.current;
  }
}

TEST(TrailingStopLevel, RetracesThePeakDownToTheProtection) {
  struct Case {
    double peak, retrace, protection, want;
  };
  // 20 % off a peak of 50 gives 40. The same cut takes 12 to 9.6 and 5.5 to 4.4, both below their
  // protection, which then is the level.
  const Case cases[] = {
      {50.0, 20.0, 5.0, 40.0},
      {12.0, 20.0, 10.0, 10.0},
      {5.5, 20.0, 5.0, 5.0},
      {std::numeric_limits<double>::infinity(), 100.0, 7.0, 7.0},  // inf - inf: not a number
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trailing_stop_level(c.peak, c.retrace, c.protection), c.want) << c.peak;
  }
  // 9.6 has no exact double, hence the tolerance.
  EXPECT_NEAR(trailing_stop_level(12.0, 20.0, 5.0), 9.6, 1e-12);
}

TEST(StopLossThreshold, TheConfiguredOneWhenPositiveElseFifteen) {
  EXPECT_EQ(stop_loss_threshold(std::nullopt), 15.0);
  for (const auto& [configured, want] : {std::pair{25.0, 25.0}, {0.0, 15.0}, {-5.0, 15.0}}) {
    config::TradingConfiguration config;
    config.global_config.stop_loss_pct = configured;
    EXPECT_EQ(stop_loss_threshold(config), want) << configured;
  }
}

}  // namespace
}  // namespace quorvel::trading
