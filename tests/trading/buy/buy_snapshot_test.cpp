/*
 * Builds snapshots from one hand-made token and compares the resulting JSON, down to exact text
 * where key order and number format matter. Each test passes the token together with optional
 * strategy candles and an optional indicator series; the choice between those and the token's own
 * candles decides the "debug" part. The helpers derive every value from a candle's index, so an
 * expected number tells which candle it was read from.
 */
#include "trading/buy/buy_snapshot.hpp"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "cache/candle_indicator_snapshot.hpp"

namespace quorvel::trading {
namespace {

using nlohmann::json;

constexpr std::int64_t kNowMs = 1'767'225'600'000;

// Candle i opens and closes at 10 + i, spans one above and one below, and is stamped i * 5000 ms.
// Candle 2 therefore reads 12, 13, 11 at 10000, and it alone carries an RSI, so a shifted index
// shows up as a misplaced 55.5.
std::vector<indicators::Candle> strategy_candles(std::size_t count) {
  std::vector<indicators::Candle> list;
  for (std::size_t i = 0; i < count; ++i) {
    const double close = 10.0 + static_cast<double>(i);
    list.push_back(indicators::Candle{static_cast<std::int64_t>(i) * 5000, close, close + 1, close - 1, close, 2.0, {},
                                 i == 2 ? std::optional<double>(55.5) : std::nullopt});
  }
  return list;
}

// Bollinger entries for the first `bands` candles (the first one absent), OBV
// for all four.
indicators::IndicatorSet series(std::size_t bands) {
  indicators::IndicatorSet set;
  set.obv = {100.0, 200.0, 300.0, 400.0};
  for (std::size_t i = 0; i < bands; ++i) {
    if (i == 0) {
      set.bollinger.push_back(std::nullopt);
    } else {
      // Lower, middle and upper are 1, 2 and 3 times the index: entry 2 holds 2, 4 and 6.
      set.bollinger.push_back(indicators::BollingerBand{1.0 * i, 2.0 * i, 3.0 * i});
    }
  }
  return set;
}

records::TokenData scored_token() {
  records::TokenData token;
  token.mint = "Mint";
  token.current_price = 0.0004;
  token.current_market_cap = 42'000.0;
  token.comprehensive_score = 61.5;
  token.transaction_count = 12;
  token.zone_category = "HOT";
  token.risk_level = "LOW";
  // Not a number stands for a score that was never computed; the snapshot has to turn it into
  // null.
  token.behavior_score = std::numeric_limits<double>::quiet_NaN();
  token.candles = strategy_candles(5);
  return token;
}

TEST(BuySnapshot, TheTokensFiguresAndTheTime) {
  const json snapshot = build_buy_snapshot(scored_token(), std::nullopt, std::nullopt, kNowMs);
  std::vector<std::string> keys;
  for (const auto& [key, value] : snapshot.items()) keys.push_back(key);
  // The JSON object iterates in alphabetical order, so this list is sorted and complete: a field
  // added to the snapshot or dropped from it fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"activity_score", "behavior_score", "bot_activity_ratio", "buy_sell_ratio",
                                            "buy_volume", "comprehensive_score", "debug", "explosion_score",
                                            "freshness_score", "frontend_score", "market_cap", "momentum_score",
                                            "price", "risk_level", "sell_volume", "timestamp", "top_wallet_ratio",
                                            "total_volume", "transaction_count", "tx_velocity_per_hour",
                                            "tx_velocity_per_minute", "volume_ratio", "zone_category"}));
  EXPECT_EQ(snapshot.at("timestamp"), kNowMs);
  EXPECT_EQ(snapshot.at("price"), 0.0004);
  EXPECT_EQ(snapshot.at("market_cap"), 42'000.0);
  EXPECT_EQ(snapshot.at("comprehensive_score"), 61.5);
  EXPECT_EQ(snapshot.at("transaction_count"), 12);
  EXPECT_EQ(snapshot.at("risk_level"), "LOW");
  // The library would only print a stored NaN as null; is_null() holds only if the builder put a
  // real null there.
  EXPECT_TRUE(snapshot.at("behavior_score").is_null());
  EXPECT_TRUE(snapshot.at("top_wallet_ratio").is_null());
}

TEST(BuySnapshot, DebugFromTheStrategyCandlesOrTheTokensOwn) {
  const records::TokenData token = scored_token();
  const json own = cache::build_candle_indicator_snapshot(token);
  // Candles without a series, or a series without candles, are not enough: either way "debug"
  // falls back to the token's own five candles.
  EXPECT_EQ(build_buy_snapshot(token, std::nullopt, series(4), kNowMs).at("debug"), own);
  EXPECT_EQ(build_buy_snapshot(token, strategy_candles(4), std::nullopt, kNowMs).at("debug"), own);
  // With both given there is no falling back: two candles are too few and yield an error object,
  // although the token's own would have sufficed.
  EXPECT_EQ(build_buy_snapshot(token, strategy_candles(2), series(4), kNowMs).at("debug").dump(),
            R"({"error":"Not enough candles from strategy"})");

  // Of four candles the two before the newest two: 1 and 2.
  EXPECT_EQ(build_buy_snapshot(token, strategy_candles(4), series(4), kNowMs).at("debug").dump(),
            R"({"candle_minus_2":{"bollinger":{"lower":2.0,"middle":4.0,"upper":6.0},"close":12.0,"high":13.0,)"
            R"("low":11.0,"obv":300.0,"open":12.0,"rsi":55.5,"timestamp":10000,"volume":2.0},)"
            R"("candle_minus_3":{"bollinger":{"lower":1.0,"middle":2.0,"upper":3.0},"close":11.0,"high":12.0,)"
            R"("low":10.0,"obv":200.0,"open":11.0,"rsi":null,"timestamp":5000,"volume":2.0}})");
}

TEST(BuySnapshot, ShortOrAbsentSeriesEntriesAreNull) {
  // Three candles are the fewest that give both entries, here indices 0 and 1. The series are cut
  // to two values, so they end before the newest candle.
  indicators::IndicatorSet short_series = series(2);
  short_series.obv.resize(2);
  const json debug = build_buy_snapshot(scored_token(), strategy_candles(3), short_series, kNowMs).at("debug");
  EXPECT_TRUE(debug.at("candle_minus_3").at("bollinger").is_null());  // entry 0 absent
  EXPECT_EQ(debug.at("candle_minus_3").at("obv"), 100.0);
  EXPECT_EQ(debug.at("candle_minus_2").at("bollinger").at("upper"), 3.0);
  EXPECT_EQ(debug.at("candle_minus_2").at("obv"), 200.0);

  // Four candles move the pair to indices 1 and 2. The bands end at index 1, so the later entry
  // has none, while the earlier one still finds its own.
  const json shorter = build_buy_snapshot(scored_token(), strategy_candles(4), series(2), kNowMs).at("debug");
  EXPECT_TRUE(shorter.at("candle_minus_2").at("bollinger").is_null());
  EXPECT_EQ(shorter.at("candle_minus_3").at("bollinger").at("lower"), 1.0);
}

}  // namespace
}  // namespace quorvel::trading
