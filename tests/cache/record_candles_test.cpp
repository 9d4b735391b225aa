#include "cache/record_candles.hpp"

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cache/candle_tracker.hpp"
#include "cache/token_calculation.hpp"
#include "cache/token_record_fill.hpp"

namespace quorvel::cache {
namespace {

constexpr std::uint8_t kBuyKinds = RecordTrade::kBuy | RecordTrade::kExactBuy;
constexpr std::uint8_t kSellKinds = RecordTrade::kSell | RecordTrade::kExactSell;
constexpr std::uint8_t kOtherBuyKinds = RecordTrade::kBuy;  // "Buy", which no candle takes

RecordTrade record_trade(std::int64_t at_ms, double price, double sol, std::uint8_t kinds = kBuyKinds) {
  return {at_ms, price, sol, sol / price, price * 1e9, 30.0, 0, kinds};
}

// The indicator members as the candle tracker gives them over the same trades.
records::TokenData tracked(const std::vector<RecordTrade>& trades, std::int64_t now_ms) {
  CandleTracker tracker(kRecordCandleSeconds, {});
  for (const auto& t : trades)
    if (t.is(RecordTrade::kExactBuy | RecordTrade::kExactSell)) tracker.add({t.price, t.sol_amount, t.timestamp, {}});
  CandleSeries series;
  for (const auto& closed : tracker.take_closed(now_ms)) series.add(closed);
  records::TokenData record;
  series.fill(record);
  return record;
}

std::vector<RecordTrade> every_half_minute(std::size_t count) {
  std::vector<RecordTrade> trades;
  for (std::size_t i = 0; i < count; ++i) {
    const double price = 1e-6 * (1.0 + 0.1 * std::sin(static_cast<double>(i) / 7.0));
    trades.push_back(record_trade(1'700'000'000'000 + static_cast<std::int64_t>(i) * 30'000, price,
                                  0.1 + 0.01 * static_cast<double>(i % 5), i % 3 == 0 ? kSellKinds : kBuyKinds));
  }
  return trades;
}

struct Case {
  std::string name;
  std::vector<RecordTrade> trades;  // in time order
  std::int64_t now_ms;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RecordCandles : public ::testing::TestWithParam<Case> {};

// The record's candles, grown one a period, give the indicators the tracker
// gives, trade for trade.
TEST_P(RecordCandles, GiveTheCandleTrackersIndicators) {
  const Case& c = GetParam();
  records::TokenData record;
  fill_record_indicators(record, record_candles(c.trades), {}, c.now_ms);
  EXPECT_EQ(record, tracked(c.trades, c.now_ms));
}

constexpr std::int64_t kPeriodStart = 1'700'042'400'000;  // the start of a period

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordCandles,
    ::testing::Values(
        Case{"no_trades", {}, kPeriodStart},
        Case{"one_trade_its_period_running", {record_trade(kPeriodStart + 1'000, 2e-6, 0.5)}, kPeriodStart + 59'999},
        Case{"one_trade_its_period_ended", {record_trade(kPeriodStart + 1'000, 2e-6, 0.5)}, kPeriodStart + 60'000},
        Case{"period_bounds_and_a_gap",
             {record_trade(kPeriodStart - 1, 1e-6, 0.1), record_trade(kPeriodStart, 2e-6, -0.2, kSellKinds),
              record_trade(kPeriodStart + 59'999, 3e-6, 0.3),
              record_trade(kPeriodStart + 120'000, 1.5e-6, 0.4, kSellKinds)},
             kPeriodStart + 150'000},
        Case{"around_the_epoch",
             {record_trade(-120'001, 1e-6, 0.1), record_trade(-60'001, 2e-6, 0.1), record_trade(-60'000, 3e-6, 0.1),
              record_trade(-59'999, 4e-6, 0.1), record_trade(-1, 5e-6, 0.1), record_trade(0, 6e-6, 0.1),
              record_trade(59'999, 7e-6, 0.1), record_trade(60'000, 8e-6, 0.1)},
             200'000},
        Case{"other_kinds_passed_over",
             {record_trade(kPeriodStart + 1'000, 1e-6, 0.1),
              record_trade(kPeriodStart + 2'000, 9e-6, 5.0, kOtherBuyKinds),
              record_trade(kPeriodStart + 61'000, 2e-6, 0.2, kOtherBuyKinds),
              record_trade(kPeriodStart + 62'000, 3e-6, 0.3, kSellKinds)},
             kPeriodStart + 200'000},
        Case{"a_price_that_is_not_a_number",
             {record_trade(kPeriodStart + 1'000, 1e-6, 0.1), record_trade(kPeriodStart + 2'000, std::nan(""), 0.1),
              record_trade(kPeriodStart + 3'000, 2e-6, 0.1)},
             kPeriodStart + 60'000},
        Case{"many_periods_for_every_indicator", every_half_minute(400), 1'700'000'000'000 + 400LL * 30'000}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel::cache
