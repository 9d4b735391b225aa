/*
 * Feeds fixed times and profits to the checks that decide when a strategy is asked and when a
 * profit is logged. Their memory stays with the caller: the last check time and the reference
 * profit go in by reference and are changed in place. The tests therefore look at what is left in
 * them as well as at the answers.
 */
#include "trading/sell/sell_engine_gates.hpp"

#include <chrono>
#include <limits>
#include <vector>

#include <gmock/gmock.h>

namespace quorvel::trading {
namespace {

using namespace std::chrono_literals;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kTen = 1'893'492'000'000;  // 2030-01-01 10:00:00 UTC

TEST(StrategyCheckDue, OncePerCandlePeriodAfterTheOpeningOne) {
  // Opened at 10:00:30 with 60 s candles, an update every second until 10:03:30.
  std::int64_t last = 0;
  std::vector<std::int64_t> checked;
  for (std::int64_t at = kTen + 30'000; at <= kTen + 210'000; at += 1000) {
    if (strategy_check_due(config::TimeframeMode::Timeframe, 60, at, kTen + 30'000, last)) checked.push_back(at - kTen);
  }
  // The 60-second mark, half a minute after the opening, gives no check; the first comes at
  // 10:02:00 and the next at 10:03:00.
  EXPECT_THAT(checked, ::testing::ElementsAre(120'000, 180'000));
  EXPECT_EQ(last, kTen + 180'000);
}

TEST(StrategyCheckDue, LiveModeAndZeroSecondCandlesCheckEveryUpdate) {
  std::int64_t last = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(strategy_check_due(config::TimeframeMode::Live, 60, kTen, kTen, last));
    EXPECT_TRUE(strategy_check_due(config::TimeframeMode::Timeframe, 0, kTen, kTen, last));
  }
  EXPECT_EQ(last, 0);
  // A period longer than the whole clock never comes.
  EXPECT_FALSE(strategy_check_due(config::TimeframeMode::Timeframe, std::numeric_limits<std::uint64_t>::max(), kTen, 0, last));
}

TEST(ProfitLogThrottle, TheReferenceMovesEveryTenthUpdateOrOnALargeMove) {
  struct Case {
    double reference;
    std::uint64_t update_count;
    double profit;
    double want;
  };
  // A move of 2.5 takes the new profit, one of exactly 2.0 does not. A NaN on either side is no
  // large move, but updates 10 and 20 copy the profit whatever it is.
  const Case cases[] = {
      {kNaN, 10, 3.0, 3.0}, {kNaN, 7, 3.0, kNaN}, {1.0, 7, 3.5, 3.5},
      {1.0, 7, 3.0, 1.0},   {1.0, 7, kNaN, 1.0},  {1.0, 20, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    double reference = c.reference;
    update_profit_log_reference(reference, c.update_count, c.profit);
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(reference)) << c.update_count << " " << c.profit;
    } else {
      EXPECT_EQ(reference, c.want) << c.update_count << " " << c.profit;
    }
  }
}

TEST(ProfitLogThrottle, QuietOnlyInTheFirstSecondsForSmallMoves) {
  struct Case {
    std::uint64_t update_count;
    std::chrono::milliseconds since_start;
    double profit, reference;
    bool on;
  };
  // From the fourth update until 5000 ms, a move of 0.5 is quiet and one of 1.5 is not; a NaN
  // reference lets a real profit through but not a NaN one.
  const Case cases[] = {
      {3, 0ms, 0.0, 0.0, true},       {4, 0ms, 0.5, 0.0, false},     {4, 0ms, 1.5, 0.0, true},
      {4, 4999ms, 0.0, kNaN, true},   {4, 4999ms, kNaN, kNaN, false}, {4, 5000ms, 0.0, 0.0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(profit_log_throttle_on(c.update_count, c.since_start, c.profit, c.reference), c.on)
        << c.update_count << " " << c.since_start.count() << " " << c.profit;
  }
}

}  // namespace
}  // namespace quorvel::trading
