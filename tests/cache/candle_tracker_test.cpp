#include "cache/candle_tracker.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gmock/gmock.h>

namespace quorvel::cache {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

// 10:00:00 UTC on some day, in milliseconds.
constexpr std::int64_t kTen = 1'700'042'400'000;

CandleTrade trade(double price, double sol, std::int64_t at_ms, std::optional<double> score = std::nullopt) {
  return {price, sol, at_ms, score};
}

TEST(CandleTracker, TradesOfOnePeriodFormOneCandle) {
  CandleTracker tracker(60, {});
  tracker.add(trade(2.0, -0.5, kTen + 1'000, 40.0));
  tracker.add(trade(3.0, 1.0, kTen + 2'000, 41.0));
  tracker.add(trade(1.0, -0.25, kTen + 3'000));  // the last trade has no score
  const auto closed = tracker.take_closed(kTen + 60'000);
  ASSERT_THAT(closed, SizeIs(1));
  const indicators::Candle& c = closed[0].candle;
  EXPECT_EQ(c.timestamp, kTen);
  EXPECT_DOUBLE_EQ(c.open, 2.0);
  EXPECT_DOUBLE_EQ(c.high, 3.0);
  EXPECT_DOUBLE_EQ(c.low, 1.0);
  EXPECT_DOUBLE_EQ(c.close, 1.0);
  EXPECT_DOUBLE_EQ(c.volume, 1.75);
  EXPECT_FALSE(c.comprehensive_score.has_value());
}

TEST(CandleTracker, ClosesOnlyOnceItsPeriodHasEnded) {
  CandleTracker tracker(5, {});
  tracker.add(trade(1.0, 1.0, kTen + 2'000));
  EXPECT_THAT(tracker.take_closed(kTen + 4'999), IsEmpty());
  EXPECT_THAT(tracker.take_closed(kTen + 5'000), SizeIs(1));
  EXPECT_THAT(tracker.take_closed(kTen + 10'000), IsEmpty());  // no trade, no candle
}

TEST(CandleTracker, ATradeOfTheNextPeriodClosesTheRunningCandle) {
  CandleTracker tracker(60, {});
  tracker.add(trade(1.0, 1.0, kTen - 100));  // 09:59:59.900
  tracker.add(trade(2.0, 1.0, kTen));        // 10:00:00.000
  tracker.add(trade(3.0, 1.0, kTen + 130'000));
  const auto closed = tracker.take_closed(kTen + 1'000);  // before either period would end by time
  ASSERT_THAT(closed, SizeIs(2));
  EXPECT_EQ(closed[1].candle.timestamp - closed[0].candle.timestamp, 60'000);
  // The gap of 10:01 has no candle.
  const auto later = tracker.take_closed(kTen + 180'000);
  ASSERT_THAT(later, SizeIs(1));
  EXPECT_EQ(later[0].candle.timestamp, kTen + 120'000);
}

// A trade joins the running candle only of its own period, before the epoch
// too, where a period starts at its second rounded toward zero.
TEST(CandleTracker, ATradeJoinsTheRunningCandleOnlyOfItsOwnPeriod) {
  struct Case {
    std::int64_t first_ms, second_ms;
    std::vector<std::int64_t> starts;
  };
  const Case cases[] = {
      {kTen, kTen + 59'999, {kTen}},           {kTen, kTen + 60'000, {kTen, kTen + 60'000}},
      {0, 59'999, {0}},                        {-1, 0, {0}},
      {-60'000, -59'999, {-60'000, 0}},        {-120'000, -60'001, {-120'000, -60'000}},
  };
  for (const Case& c : cases) {
    CandleTracker tracker(60, {});
    tracker.add(trade(1.0, 1.0, c.first_ms));
    tracker.add(trade(2.0, 1.0, c.second_ms));
    std::vector<std::int64_t> starts;
    for (const auto& closed : tracker.take_closed(2 * kTen)) starts.push_back(closed.candle.timestamp);
    EXPECT_EQ(starts, c.starts) << c.first_ms << " then " << c.second_ms;
  }
}

TEST(CandleTracker, LateTradesOfClosedPeriodsAreDropped) {
  CandleTracker tracker(1, {});
  tracker.add(trade(1.0, 1.0, kTen));
  tracker.add(trade(5.0, 1.0, kTen + 3'000));  // closes the 10:00:00 candle
  tracker.add(trade(9.0, 1.0, kTen + 500));     // its period has closed
  tracker.add(trade(9.0, 1.0, kTen + 1'500));   // an empty period before the running one
  const auto closed = tracker.take_closed(kTen + 4'000);
  ASSERT_THAT(closed, SizeIs(2));
  EXPECT_DOUBLE_EQ(closed[0].candle.close, 1.0);
  EXPECT_DOUBLE_EQ(closed[0].candle.volume, 1.0);
  EXPECT_DOUBLE_EQ(closed[1].candle.high, 5.0);
}

TEST(CandleTracker, LiveModeBuildsOneSecondCandles) {
  CandleTracker tracker(0, {});
  tracker.add(trade(1.0, 1.0, kTen + 100));
  tracker.add(trade(2.0, 1.0, kTen + 1'100));
  const auto closed = tracker.take_closed(kTen + 2'000);
  ASSERT_THAT(closed, SizeIs(2));
  EXPECT_EQ(closed[0].candle.timestamp, kTen);
  EXPECT_EQ(closed[1].candle.timestamp, kTen + 1'000);
}

TEST(CandleTracker, HighNeverBelowZeroAndNaNPricesPassedOver) {
  CandleTracker tracker(1, {});
  tracker.add(trade(-1.0, 1.0, kTen));
  tracker.add(trade(std::nan(""), 1.0, kTen + 1'000));
  const auto closed = tracker.take_closed(kTen + 2'000);
  ASSERT_THAT(closed, SizeIs(2));
  EXPECT_DOUBLE_EQ(closed[0].candle.high, 0.0);
  EXPECT_DOUBLE_EQ(closed[0].candle.low, -1.0);
  EXPECT_DOUBLE_EQ(closed[1].candle.high, 0.0);
  EXPECT_EQ(closed[1].candle.low, std::numeric_limits<double>::infinity());
}

// The tracker's indicators are those of the whole closed-candle list, and
// each candle carries the RSI of the candles up to it.
TEST(CandleTracker, ClosedCandlesCarryTheIndicatorsOfTheCandlesSoFar) {
  CandleTracker tracker(1, {});
  std::vector<indicators::Candle> candles;
  std::vector<ClosedCandle> closed;
  for (int i = 0; i < 40; ++i) {
    tracker.add(trade(1.0 + 0.1 * std::sin(i) + 0.01 * i, 0.5 + i % 3, kTen + 1'000 * i + 10));
    for (ClosedCandle& c : tracker.take_closed(kTen + 1'000 * (i + 1))) closed.push_back(std::move(c));
  }
  ASSERT_THAT(closed, SizeIs(40));
  for (const ClosedCandle& c : closed) {
    indicators::Candle plain = c.candle;
    plain.rsi_value.reset();
    candles.push_back(plain);
  }
  const indicators::IndicatorSet set = indicators::calculate_indicators(candles, {});
  for (std::size_t i = 0; i < closed.size(); ++i) {
    EXPECT_EQ(closed[i].candle.rsi_value, set.rsi[i]) << i;
    EXPECT_EQ(closed[i].indicators.macd, set.macd[i]) << i;
    EXPECT_EQ(closed[i].indicators.obv, set.obv[i]) << i;
    EXPECT_EQ(closed[i].indicators.bollinger, set.bollinger[i]) << i;
  }
  EXPECT_FALSE(closed[13].candle.rsi_value.has_value());
  EXPECT_TRUE(closed[14].candle.rsi_value.has_value());
}

}  // namespace
}  // namespace quorvel::cache
