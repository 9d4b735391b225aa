#include "indicators/macd.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

namespace quorvel::indicators {
namespace {

TEST(Ema, SeedsWithTheSimpleMeanThenSmooths) {
  Ema ema(3);
  EXPECT_FALSE(ema.update(1).has_value());
  EXPECT_FALSE(ema.update(2).has_value());
  EXPECT_DOUBLE_EQ(*ema.update(3), 2.0);
  EXPECT_DOUBLE_EQ(*ema.update(4), 3.0);   // 2 + 0.5 * (4 - 2)
  EXPECT_DOUBLE_EQ(*ema.update(1), 2.0);   // 3 + 0.5 * (1 - 3)
}

TEST(Ema, PeriodZeroNeverGivesAValue) {
  Ema ema(0);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(ema.update(i).has_value());
}

TEST(Macd, LinesAppearWhenTheirAveragesHaveSeenEnough) {
  Macd macd(2, 3, 2);
  const std::vector<double> closes{1, 2, 3, 4, 5};
  std::vector<MacdPoint> points;
  for (double c : closes) points.push_back(macd.update(c));
  EXPECT_FALSE(points[0].macd.has_value());
  EXPECT_FALSE(points[1].macd.has_value());
  // Close 3: fast EMA(2) = 2.5 (seed 1.5, then 1.5 + 2/3 * 1.5), slow EMA(3) = 2.
  ASSERT_TRUE(points[2].macd.has_value());
  EXPECT_DOUBLE_EQ(*points[2].macd, 0.5);
  EXPECT_FALSE(points[2].signal.has_value());
  EXPECT_FALSE(points[2].histogram.has_value());
  // Close 4: fast 2.5 + 2/3 * 1.5 = 3.5, slow 2 + 0.5 * 2 = 3; signal = mean(0.5, 0.5).
  EXPECT_DOUBLE_EQ(*points[3].macd, 0.5);
  EXPECT_DOUBLE_EQ(*points[3].signal, 0.5);
  EXPECT_DOUBLE_EQ(*points[3].histogram, 0.0);
  EXPECT_TRUE(points[4].histogram.has_value());
}

struct SignalCase {
  const char* name;
  MacdPoint point;
  std::string signal;
  std::optional<double> score;
};

class MacdVerdictTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(MacdVerdictTest, SignalAndScore) {
  const SignalCase& c = GetParam();
  EXPECT_EQ(macd_signal(c.point), c.signal);
  const std::optional<double> score = macd_score(c.point);
  ASSERT_EQ(score.has_value(), c.score.has_value());
  if (c.score) {
    EXPECT_NEAR(*score, *c.score, 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MacdVerdictTest,
    ::testing::Values(SignalCase{"not_enough_candles", {}, "Neutral", std::nullopt},
                      SignalCase{"line_without_signal", {0.1, std::nullopt, std::nullopt}, "Neutral", std::nullopt},
                      SignalCase{"above_signal", {2.0, 1.0, 1.0}, "Buy", 75.0},
                      SignalCase{"below_signal", {-1.0, 1.0, -2.0}, "Sell", 0.0},
                      SignalCase{"equal_lines", {0.5, 0.5, 0.0}, "Neutral", 50.0},
                      SignalCase{"both_lines_zero", {0.0, 0.0, 0.0}, "Neutral", 50.0},
                      // Tiny token prices give tiny lines: the score does not depend on the scale.
                      SignalCase{"tiny_prices", {2e-11, 1e-11, 1e-11}, "Buy", 75.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::indicators
