/*
 * Checks how trades become chart data: frames are cut into candles, the RSI is filled in, the
 * limit is applied, and the result is written as JSON together with token statistics. The live
 * form skips the candles and lists single trades. Trades are made by hand at offsets from a fixed
 * ten o'clock, and the current time is passed in as a number, so no result depends on the clock.
 * Many expected values are exact, and the inputs are chosen so that the arithmetic stays exact.
 */
#include "stats/charts.hpp"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>

#include "support/log_capture.hpp"

namespace quorvel::stats {
namespace {

using database::RawTransaction;

// A whole hour, and so also the start of a one-minute and a five-minute frame. Offsets from it can
// be read directly as positions inside a frame.
constexpr std::int64_t kTenOClock = 1704103200000;  // 2024-01-01 10:00:00 UTC, milliseconds
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 3'600'000;

// Both time fields get the same value, so it does not matter which one the tested code reads.
// Several tests pass a negative SOL amount for a sell, to show that volume uses the absolute
// value.
RawTransaction tx(const char* type, double price, double sol, std::int64_t at_ms, double market_cap = 0.0,
                  std::optional<double> score = std::nullopt) {
  RawTransaction t;
  t.tx_type = type;
  t.price = price;
  t.sol_amount = sol;
  t.timestamp_ms = at_ms;
  t.timestamp = at_ms;
  t.market_cap_sol = market_cap;
  t.comprehensive_score = score;
  return t;
}

// One trade per minute from ten o'clock, closing at the given prices.
std::vector<RawTransaction> minutes_closing_at(const std::vector<double>& closes) {
  std::vector<RawTransaction> txs;
  for (std::size_t i = 0; i < closes.size(); ++i) {
    // With a frame of 60 seconds each trade is alone in its candle, so candle i closes at
    // closes[i].
    txs.push_back(tx("buy", closes[i], 0.1, kTenOClock + static_cast<std::int64_t>(i) * kMinute));
  }
  return txs;
}

std::vector<std::optional<double>> rsi_values(const std::vector<cache::ChartCandle>& candles) {
  std::vector<std::optional<double>> values;
  for (const auto& c : candles) values.push_back(c.rsi_value);
  return values;
}

// A frame includes its start and excludes its end: the trade at 59.9 seconds belongs to the first
// minute, the one at 60.0 opens the next.
TEST(BuildCandles, FramesAreCutAtTheirStart) {
  const auto candles = cache::build_candles({tx("buy", 1.0, 0.1, kTenOClock + 59'900), tx("sell", 2.0, 0.1, kTenOClock + 60'000)}, 60);
  ASSERT_EQ(candles.size(), 2u);
  EXPECT_EQ(candles[0].timestamp, kTenOClock);
  EXPECT_EQ(candles[1].timestamp - candles[0].timestamp, 60'000);
}

TEST(BuildCandles, OneCandleFromItsTrades) {
  // The input is out of time order. Sorted, the trades are 2.0, 4.0 and 3.0, which gives open 2.0
  // and close 3.0. "Buy" and "create" are not trades, so 9.0 is not the high and 0.5 is not the
  // low. The volume is 0.25 + 1.0 + 0.5 = 1.75, and the score is that of the latest trade.
  const std::vector<RawTransaction> txs = {
      tx("sell", 3.0, -0.5, kTenOClock + 40'000, 0, 71.0),
      tx("buy", 2.0, 0.25, kTenOClock + 10'000, 0, 50.0),
      tx("buy", 4.0, 1.0, kTenOClock + 20'000, 0, std::nullopt),
      tx("Buy", 9.0, 5.0, kTenOClock + 30'000),
      tx("create", 0.5, 5.0, kTenOClock + 35'000),
  };
  const auto candles = cache::build_candles(txs, 60);
  ASSERT_EQ(candles.size(), 1u);
  const cache::ChartCandle& c = candles[0];
  EXPECT_EQ(c.open, 2.0);
  EXPECT_EQ(c.close, 3.0);
  EXPECT_EQ(c.high, 4.0);
  EXPECT_EQ(c.low, 2.0);
  EXPECT_EQ(c.volume, 1.75);
  EXPECT_EQ(c.comprehensive_score, 71.0);
  EXPECT_EQ(c.rsi_value, std::nullopt);
}

TEST(BuildCandles, EqualTimesKeepInputOrder) {
  // In time order the prices are 7.0, 1.0, 2.0. The last two share a time, and a sort that is not
  // stable could swap them and close at 1.0.
  const auto candles = cache::build_candles({tx("buy", 1.0, 0.1, kTenOClock + 5'000), tx("buy", 7.0, 0.1, kTenOClock + 1'000),
                                      tx("sell", 2.0, 0.1, kTenOClock + 5'000)},
                                     60);
  ASSERT_EQ(candles.size(), 1u);
  EXPECT_EQ(candles[0].open, 7.0);
  EXPECT_EQ(candles[0].close, 2.0);
}

TEST(BuildCandles, PriceBounds) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    std::vector<double> prices;
    double high;
    double low;
  };
  // The high behaves as if it started at zero and the low as if it started at infinity. Negative
  // prices therefore leave the high at 0. A price that is not a number changes neither, so a
  // candle with no other price shows both starting values.
  const Case cases[] = {
      {"high never below zero", {-2.0, -1.0}, 0.0, -2.0},
      {"a price that is not a number is skipped", {nan, 2.0, 1.5}, 2.0, 1.5},
      {"no usable price", {nan}, 0.0, std::numeric_limits<double>::infinity()},
  };
  for (const auto& c : cases) {
    std::vector<RawTransaction> txs;
    for (double p : c.prices) txs.push_back(tx("buy", p, 0.1, kTenOClock));
    const auto candles = cache::build_candles(txs, 60);
    ASSERT_EQ(candles.size(), 1u) << c.name;
    EXPECT_EQ(candles[0].high, c.high) << c.name;
    EXPECT_EQ(candles[0].low, c.low) << c.name;
  }
}

// A frame length of zero gives no candles instead of dividing by it, and the type names are
// matched with their case, so "Sell" is not a trade.
TEST(BuildCandles, NothingToBuild) {
  EXPECT_TRUE(cache::build_candles({tx("buy", 1.0, 0.1, kTenOClock)}, 0).empty());
  EXPECT_TRUE(cache::build_candles({}, 60).empty());
  EXPECT_TRUE(cache::build_candles({tx("Sell", 1.0, 0.1, kTenOClock), tx("create", 1.0, 0.1, kTenOClock)}, 60).empty());
}

// Minutes without trades get no filler candle, so neighbours in the list can be far apart and
// their distance must be read from the timestamps.
TEST(BuildCandles, GapsHaveNoCandle) {
  const auto candles =
      cache::build_candles({tx("buy", 1.0, 0.1, kTenOClock), tx("buy", 1.0, 0.1, kTenOClock + 5 * kMinute)}, 60);
  ASSERT_EQ(candles.size(), 2u);
  EXPECT_EQ(candles[1].timestamp - candles[0].timestamp, 5 * kMinute);
}

// Frames are dropped by their start time, so the other fields can keep their initial values.
cache::ChartCandle candle_at(std::int64_t ms) {
  cache::ChartCandle c;
  c.timestamp = ms;
  return c;
}

TEST(CompletedCandles, TheRunningFrameIsDropped) {
  // For frames of 60 seconds the running one started at 10:05:00, so 10:03 and 10:04 are kept. A
  // frame length of 0 is treated as one second: the running frame started at second 30, and the
  // one from second 29 is kept.
  const std::int64_t now = kTenOClock + 5 * kMinute + 30'500;  // 10:05:30.5
  struct Case {
    const char* name;
    std::uint64_t timeframe;
    std::vector<std::int64_t> starts;
    std::vector<std::int64_t> kept;
  };
  const Case cases[] = {
      {"minutes", 60,
       {kTenOClock + 3 * kMinute, kTenOClock + 4 * kMinute, kTenOClock + 5 * kMinute},
       {kTenOClock + 3 * kMinute, kTenOClock + 4 * kMinute}},
      {"live frame of one second for 0", 0,
       {kTenOClock + 5 * kMinute + 29'000, kTenOClock + 5 * kMinute + 30'000},
       {kTenOClock + 5 * kMinute + 29'000}},
      {"later frames dropped too", 60, {kTenOClock + 4 * kMinute, kTenOClock + 9 * kMinute}, {kTenOClock + 4 * kMinute}},
      {"nothing", 60, {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<cache::ChartCandle> candles;
    for (auto s : c.starts) candles.push_back(candle_at(s));
    std::vector<std::int64_t> kept;
    for (const auto& k : cache::completed_candles(candles, c.timeframe, now)) kept.push_back(k.timestamp);
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST(PriceChange, FromTheOldestTradeInTheWindowToTheLast) {
  const std::int64_t now = kTenOClock + 10 * kHour;
  struct Case {
    const char* name;
    std::vector<RawTransaction> txs;
    std::int64_t hours;
    std::optional<double> change;
  };
  // The change is measured from the oldest trade inside the window to the newest. With 2.0 and 2.5
  // it is 0.5 / 2.0 = 25%, and the 9.0 from two hours ago plays no part. A trade exactly one hour
  // old still counts, so 4.0 to 3.0 gives -25%. Fewer than two trades, or none inside the window,
  // give no value.
  const Case cases[] = {
      {"one trade", {tx("buy", 1.0, 1, now)}, 1, std::nullopt},
      {"non-trades do not count", {tx("buy", 1.0, 1, now), tx("Buy", 2.0, 1, now)}, 1, std::nullopt},
      {"none inside the window", {tx("buy", 1.0, 1, now - 3 * kHour), tx("buy", 2.0, 1, now - 2 * kHour)}, 1,
       std::nullopt},
      {"oldest inside the window",
       {tx("buy", 9.0, 1, now - 2 * kHour), tx("buy", 2.0, 1, now - 30 * kMinute), tx("sell", 3.0, 1, now - kMinute),
        tx("buy", 2.5, 1, now)},
       1, 25.0},
      {"window edge included", {tx("buy", 4.0, 1, now - kHour), tx("buy", 3.0, 1, now)}, 1, -25.0},
  };
  for (const auto& c : cases) EXPECT_EQ(price_change_over_hours(c.txs, c.hours, now), c.change) << c.name;
}

TEST(TokenStats, CountsVolumeAndChanges) {
  const std::int64_t now = kTenOClock + 30 * kHour;
  const std::vector<RawTransaction> txs = {
      tx("buy", 1.0, 4.0, now - 25 * kHour, 10.0),   // older than a day: counted, no volume
      tx("buy", 2.0, 0.5, now - 2 * kHour, 20.0),
      tx("sell", 4.0, -0.25, now - 30 * kMinute, 40.0),
      tx("Buy", 8.0, 9.0, now - 10 * kMinute, 80.0),  // not a trade
      tx("create", 0.0, 0.0, now - 5 * kMinute),
      tx("buy", 5.0, 0.25, now - kMinute, 50.0),
  };
  const TokenStats s = compute_token_stats(txs, now);
  EXPECT_EQ(s.current_price, 5.0);
  EXPECT_EQ(s.market_cap, 50.0);
  // The oldest trade within the hour is the sell at 4.0, and (5 - 4) / 4 is 25%. The "Buy" at 8.0
  // is ignored.
  EXPECT_EQ(s.price_change_1h, 25.0);
  // This change reaches back one day and not to the first trade: (5 - 2) / 2 is 150%, while
  // starting from the 1.0 of 25 hours ago would give 400%.
  EXPECT_EQ(s.price_change_total, 150.0);
  // The sum is 0.5 + 0.25 + 0.25, with the sell taken as positive.
  EXPECT_EQ(s.volume_24h, 1.0);
  // All rows count here, whatever their type, while the buy and sell counts take exact type names
  // and include the trade older than a day.
  EXPECT_EQ(s.total_transactions, 6);
  EXPECT_EQ(s.buy_count, 3);
  EXPECT_EQ(s.sell_count, 1);
}

// Where price_change_over_hours has no value, the statistics show 0.0. A row that is not a trade
// adds to the total but gives neither a price nor a market cap, even though it carries both.
TEST(TokenStats, SingleTradeAndNoTrade) {
  const std::int64_t now = kTenOClock;
  const TokenStats one = compute_token_stats({tx("buy", 0.002, 0.1, now, 30.0)}, now);
  EXPECT_EQ(one.current_price, 0.002);
  EXPECT_EQ(one.market_cap, 30.0);
  EXPECT_EQ(one.price_change_1h, 0.0);
  EXPECT_EQ(one.price_change_total, 0.0);

  const TokenStats none = compute_token_stats({tx("create", 1.0, 1.0, now, 5.0)}, now);
  EXPECT_EQ(none.current_price, 0.0);
  EXPECT_EQ(none.market_cap, 0.0);
  EXPECT_EQ(none.total_transactions, 1);
  EXPECT_EQ(none.buy_count + none.sell_count, 0);
}

// The RSI needs 14 changes between closes, so candle 15 is the first with a value.
TEST(ChartRsi, FromTheFifteenthCandle) {
  std::vector<double> alternating;
  for (int i = 0; i < 15; ++i) alternating.push_back(i % 2 ? 11.0 : 10.0);
  std::vector<double> rising;
  for (int i = 0; i < 15; ++i) rising.push_back(1.0 + i);
  std::vector<double> falling_then_rising = {20, 19, 18, 17, 16, 15, 14, 13, 14, 15, 16, 17, 18, 19, 20, 10};
  struct Case {
    const char* name;
    std::vector<double> closes;
    std::vector<std::optional<double>> last_values;  // of the final candles
  };
  // Without any loss the value is 100, even when no close differs from the one before. The
  // alternating prices have 7 rises and 7 falls of 1, which gives 50. In the sliding case the
  // losses become 6 + 10 = 16 against gains of 7, so the last value is about 30.4.
  const Case cases[] = {
      {"14 candles", std::vector<double>(14, 1.0), {std::nullopt}},
      {"equal closes", std::vector<double>(15, 1.0), {std::nullopt, 100.0}},
      {"only gains", rising, {std::nullopt, 100.0}},
      {"as much gain as loss", alternating, {std::nullopt, 50.0}},
      // Seven falls and seven rises of 1; then the first fall leaves the window and a fall of 10 enters.
      {"window slides", falling_then_rising, {50.0, 100.0 - 100.0 / (1.0 + 7.0 / 16.0)}},
  };
  for (const auto& c : cases) {
    auto candles = cache::build_candles(minutes_closing_at(c.closes), 60);
    // Each close must have its own candle, or the positions checked below would mean nothing.
    ASSERT_EQ(candles.size(), c.closes.size()) << c.name;
    fill_chart_rsi(candles);
    const auto values = rsi_values(candles);
    const std::size_t first_with_value = std::min<std::size_t>(14, values.size());
    for (std::size_t i = 0; i < first_with_value; ++i) EXPECT_EQ(values[i], std::nullopt) << c.name << " at " << i;
    // Takes as many values from the end as the case lists, so a case can leave out the empty ones
    // before them.
    const std::vector<std::optional<double>> tail(values.end() - static_cast<std::ptrdiff_t>(c.last_values.size()),
                                                  values.end());
    ASSERT_EQ(tail.size(), c.last_values.size()) << c.name;
    for (std::size_t i = 0; i < tail.size(); ++i) {
      // Presence is compared first, because the values are read below without another check.
      ASSERT_EQ(tail[i].has_value(), c.last_values[i].has_value()) << c.name << " at " << i;
      if (tail[i]) {
        EXPECT_NEAR(*tail[i], *c.last_values[i], 1e-9) << c.name << " at " << i;
      }
    }
  }
}

// With a limit of 1 the single remaining candle still has its RSI of 100. If the limit came first,
// that candle would have no earlier closes and no value.
TEST(ChartData, LimitIsAppliedAfterTheRsi) {
  quorvel::testing::LogCapture log;
  const auto txs = minutes_closing_at(std::vector<double>(15, 1.0));
  // An hour after the first trade no frame is still running, so 15 candles are expected before the
  // limit.
  const std::int64_t now = kTenOClock + kHour;
  struct Case {
    std::optional<std::uint64_t> limit;
    std::size_t candles;
  };
  for (const Case c : {Case{std::nullopt, 15}, Case{1, 1}, Case{0, 0}, Case{20, 15}}) {
    const ChartData chart = chart_data("MintA", "1m", 60, txs, c.limit, now);
    ASSERT_EQ(chart.data.size(), c.candles);
    if (!chart.data.empty()) {
      EXPECT_EQ(chart.data.back().rsi_value, 100.0);
    }
  }
  // One line for each of the four limits. It reports 15 candles even for a limit of 0, as it
  // counts them before the limit.
  EXPECT_EQ(log.count("📊 [get_chart_data] Requested timeframe: 1m, Parsed: 60s, Candles: 15"), 4u);
  EXPECT_EQ(log.count("📊 [get_chart_data] Calculated RSI for 1 candles (first 14 are null)"), 4u);
}

// The log line appears from 14 candles although the first value needs 15, so at 14 it reports 0
// calculated candles.
TEST(ChartData, RsiLogOnlyFromFourteenCandles) {
  struct Case {
    std::size_t candles;
    const char* line;
  };
  const Case cases[] = {{13, nullptr}, {14, "Calculated RSI for 0 candles (first 14 are null)"}};
  for (const auto& c : cases) {
    quorvel::testing::LogCapture log;
    const ChartData chart = chart_data("MintA", "60", 60, minutes_closing_at(std::vector<double>(c.candles, 2.0)),
                                       std::nullopt, kTenOClock + kHour);
    for (const auto& candle : chart.data) EXPECT_EQ(candle.rsi_value, std::nullopt);
    EXPECT_EQ(log.count("Calculated RSI for"), c.line ? 1u : 0u) << c.candles;
    if (c.line) {
      EXPECT_TRUE(log.contains(c.line));
    }
  }
}

// A limit above the number of candles returns them all, also when there are too few for an RSI.
TEST(ChartData, LimitFiveOfThree) {
  const ChartData chart =
      chart_data("MintA", "1m", 60, minutes_closing_at({1.0, 2.0, 3.0}), 5, kTenOClock + kHour);
  EXPECT_EQ(chart.data.size(), 3u);
}

TEST(ChartData, TextForm) {
  const std::int64_t now = kTenOClock + 10 * kMinute;
  // The second trade comes 301 seconds after the first and so falls into the frame that starts at
  // 300 seconds. Its price of zero is a valid price: the candle is all zeros and both changes are
  // (0 - 0.5) / 0.5 = -100%.
  const std::vector<RawTransaction> txs = {tx("buy", 0.5, 1.0, kTenOClock, 25.0, 61.5),
                                           tx("sell", 0.0, -2.0, kTenOClock + 301'000, 0.0)};
  const ChartData chart = chart_data("MintA", "5m", 300, txs, std::nullopt, now);
  // Compared as exact text, so the order of the members is part of the result. Whole numbers keep
  // their ".0", missing values are null, and the timeframe is written from the parsed seconds, so
  // 5m becomes 300s.
  EXPECT_EQ(chart.to_json(),
            R"({"mint":"MintA","timeframe":"300s","data":[)"
            R"({"timestamp":1704103200000,"open":0.5,"high":0.5,"low":0.5,"close":0.5,"volume":1.0,)"
            R"("comprehensive_score":61.5,"rsi_value":null},)"
            R"({"timestamp":1704103500000,"open":0.0,"high":0.0,"low":0.0,"close":0.0,"volume":2.0,)"
            R"("comprehensive_score":null,"rsi_value":null}],)"
            R"("stats":{"current_price":0.0,"market_cap":0.0,"price_change_1h":-100.0,"price_change_total":-100.0,)"
            R"("volume_24h":3.0,"total_transactions":2,"buy_count":1,"sell_count":1}})");
}

// A change from a price of zero has no finite value and is written as null. The limit of 0 removes
// the candles but leaves the statistics as they are.
TEST(ChartData, ZeroPriceAtTheWindowStartIsNull) {
  const std::int64_t now = kTenOClock + 10 * kMinute;
  const ChartData chart = chart_data(
      "MintA", "1m", 60, {tx("buy", 0.0, 1.0, kTenOClock), tx("buy", 1.0, 1.0, kTenOClock + kMinute)}, 0, now);
  EXPECT_THAT(chart.to_json(), ::testing::HasSubstr(R"("price_change_1h":null,"price_change_total":null,)"));
}

// Points come newest first, the reverse of the input. The create row gives no point but counts in
// total_transactions, so there are two points and a total of 3. The price doubles from 1.0 to 2.0,
// hence the change of 100.
TEST(LiveChartData, NewestPointFirstAndStatisticsOfTheNewestTrade) {
  const std::int64_t now = kTenOClock + 10 * kMinute;
  const LiveChartData chart = live_chart_data(
      "MintA", {tx("buy", 1.0, 0.25, kTenOClock + 1'000), tx("create", 9.0, 1.0, kTenOClock + 1'500),
                tx("sell", 2.0, -0.5, kTenOClock + 2'000)},
      now);
  EXPECT_EQ(chart.to_json(),
            R"({"mint":"MintA","data":[{"timestamp":1704103202000,"price":2.0,"volume":0.5},)"
            R"({"timestamp":1704103201000,"price":1.0,"volume":0.25}],)"
            R"("stats":{"current_price":2.0,"market_cap":0.0,"price_change_1h":100.0,"price_change_total":100.0,)"
            R"("volume_24h":0.75,"total_transactions":3,"buy_count":1,"sell_count":1}})");
}

}  // namespace
}  // namespace quorvel::stats
