#include "indicators/rsi.hpp"

#include <optional>
#include <vector>

#include <gmock/gmock.h>

namespace quorvel::indicators {
namespace {

std::vector<double> ramp(std::size_t n, double start, double step) {
  std::vector<double> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(start + step * static_cast<double>(i));
  return v;
}

std::vector<indicators::Candle> candles_with_closes(const std::vector<double>& closes) {
  std::vector<indicators::Candle> out;
  for (std::size_t i = 0; i < closes.size(); ++i) {
    indicators::Candle c;
    c.timestamp = static_cast<std::int64_t>(i) * 1000;
    c.open = c.high = c.low = c.close = closes[i];
    out.push_back(c);
  }
  return out;
}

struct RsiCase {
  const char* name;
  std::vector<double> prices;
  std::optional<double> rsi;
};

class RsiRuleTest : public ::testing::TestWithParam<RsiCase> {};

TEST_P(RsiRuleTest, PlainMeansOfTheLastFourteenChanges) {
  const RsiCase& c = GetParam();
  const std::optional<double> got = rsi_of_prices(c.prices);
  ASSERT_EQ(got.has_value(), c.rsi.has_value());
  if (c.rsi) {
    EXPECT_NEAR(*got, *c.rsi, 1e-9);
  }
}

// Seven rises of 2 and seven falls of 1: gain 14/14, loss 7/14, RSI 100 - 100/3.
std::vector<double> mixed() {
  std::vector<double> v{100};
  for (int i = 0; i < 7; ++i) {
    v.push_back(v.back() + 2);
    v.push_back(v.back() - 1);
  }
  return v;
}

// The same fifteen prices after older ones that would change a smoothed RSI.
std::vector<double> mixed_after_history() {
  std::vector<double> v = ramp(30, 500, -10);
  for (double p : mixed()) v.push_back(p);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RsiRuleTest,
    ::testing::Values(RsiCase{"fourteen_prices_are_too_few", ramp(14, 1, 1), std::nullopt},
                      RsiCase{"steady_rise", ramp(15, 1, 1), 100.0},
                      RsiCase{"steady_fall", ramp(15, 20, -1), 0.0},
                      RsiCase{"equal_prices", std::vector<double>(15, 3.0), 100.0},
                      RsiCase{"mixed", mixed(), 100.0 - 100.0 / 3.0},
                      RsiCase{"only_the_last_fifteen_count", mixed_after_history(), 100.0 - 100.0 / 3.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RsiRule, PeriodZeroNeverGivesAValue) { EXPECT_FALSE(rsi_of_prices(ramp(40, 1, 1), 0).has_value()); }

TEST(RsiSeries, TwentyCandlesGiveSixValuesFromTheFifteenthOn) {
  // Rising for the first fifteen closes, then falling.
  std::vector<double> closes = ramp(15, 1, 1);
  for (double p : ramp(5, 14, -1)) closes.push_back(p);
  const auto series = calculate_rsi_series(candles_with_closes(closes), closes.size());
  ASSERT_TRUE(series.has_value());
  ASSERT_EQ(series->size(), 6u);
  EXPECT_DOUBLE_EQ((*series)[0], 100.0);  // candles 0 to 14
  for (std::size_t k = 0; k < series->size(); ++k) {
    const std::vector<double> window(closes.begin() + static_cast<std::ptrdiff_t>(k),
                                     closes.begin() + static_cast<std::ptrdiff_t>(k + 15));
    EXPECT_DOUBLE_EQ((*series)[k], *rsi_of_prices(window)) << "value " << k;
  }
}

TEST(RsiSeries, FourteenCandlesOrACountOfFourteenGiveNothing) {
  EXPECT_FALSE(calculate_rsi_series(candles_with_closes(ramp(14, 1, 1)), 14).has_value());
  EXPECT_FALSE(calculate_rsi_series(candles_with_closes(ramp(30, 1, 1)), 14).has_value());
  const auto capped = calculate_rsi_series(candles_with_closes(ramp(16, 1, 1)), 100);
  ASSERT_TRUE(capped.has_value());
  EXPECT_EQ(capped->size(), 2u);
}

TEST(RsiWindow, MatchesTheRuleOverEveryPrefix) {
  const std::vector<double> prices = mixed_after_history();
  RsiWindow window(kRsiPeriod);
  for (std::size_t i = 0; i < prices.size(); ++i) {
    const std::optional<double> got = window.update(prices[i]);
    const std::optional<double> want = rsi_of_prices(std::span(prices).first(i + 1));
    ASSERT_EQ(got.has_value(), want.has_value()) << "price " << i;
    if (want) {
      EXPECT_DOUBLE_EQ(*got, *want) << "price " << i;
    }
  }
}

}  // namespace
}  // namespace quorvel::indicators
