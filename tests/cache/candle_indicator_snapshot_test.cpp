/*
 * Pins down the JSON that build_candle_indicator_snapshot() makes from a token record. Each series
 * is cut to its last few values, while its total counts the whole history. Bollinger bands and RSI
 * fall back to the token's current value when the history has nothing to offer, and MACD and OBV
 * use current values alone. The keys are there even for an empty token, and numbers that JSON
 * cannot hold become null. Most checks compare dumped text, where nlohmann::json sorts the keys.
 */
#include "cache/candle_indicator_snapshot.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::cache {
namespace {

using nlohmann::json;

// Derives the other prices from the close: a close of 103 gives open 102, high 104, low 101 and
// volume 1030.
indicators::Candle candle(std::int64_t timestamp, double close) {
  return indicators::Candle{timestamp, close - 1, close + 1, close - 2, close, 10.0 * close, std::nullopt, std::nullopt};
}

// Candle i has timestamp 1000 * i and close 100 + i, so either one shows which position it came
// from.
std::vector<indicators::Candle> candles(std::size_t count) {
  std::vector<indicators::Candle> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back(candle(1000 * static_cast<std::int64_t>(i), 100.0 + i));
  return list;
}

// Band i holds 1 + i, 2 + i and 3 + i as lower, middle and upper, so a lower value of 2.0 means
// position 1.
std::vector<indicators::BollingerBand> bands(std::size_t count) {
  std::vector<indicators::BollingerBand> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back({1.0 + i, 2.0 + i, 3.0 + i});
  return list;
}

TEST(CandleIndicatorSnapshot, AnEmptyTokenGivesEveryKeyWithNothingInIt) {
  EXPECT_EQ(build_candle_indicator_snapshot(records::TokenData{}).dump(),
            R"({"indicators":{"bollinger_bands":{"total":0,"values":[]},"macd":{"signal_name":null,"values":[]},)"
            R"("obv":{"ma_obv":null,"values":[]},"rsi":{"total":0,"values":[]}},"ohlcv":[],"total":0})");
}

TEST(CandleIndicatorSnapshot, TheLastTwoCandlesWithTheirPositions) {
  records::TokenData token;
  token.candles = candles(5);
  (*token.candles)[4].close = std::numeric_limits<double>::quiet_NaN();
  const json snapshot = build_candle_indicator_snapshot(token);
  // The total counts all five candles though two are listed, and the index gives the position in
  // the full list, here 3 and 4.
  EXPECT_EQ(snapshot.at("total"), 5);
  EXPECT_EQ(snapshot.at("ohlcv").dump(),
            R"([{"close":103.0,"high":104.0,"index":3,"low":101.0,"open":102.0,"timestamp":3000,"volume":1030.0},)"
            R"({"close":null,"high":105.0,"index":4,"low":102.0,"open":103.0,"timestamp":4000,"volume":1040.0}])");

  token.candles = candles(1);
  // With fewer than two candles the starting position has to stop at 0 and not wrap below it.
  EXPECT_EQ(build_candle_indicator_snapshot(token).at("ohlcv").at(0).at("index"), 0);
}

TEST(CandleIndicatorSnapshot, BollingerBandsLeaveTheNewestOut) {
  struct Case {
    std::size_t history;
    bool current_bands;
    const char* values;
  };
  // The newest band is skipped and up to two before it are taken: four bands give positions 1 and
  // 2, two give position 0 alone. With one band or none nothing is left, so the current bands 7, 8
  // and 9 step in if they are set.
  const Case cases[] = {
      {4, true, R"([{"lower":2.0,"middle":3.0,"upper":4.0},{"lower":3.0,"middle":4.0,"upper":5.0}])"},
      {3, false, R"([{"lower":1.0,"middle":2.0,"upper":3.0},{"lower":2.0,"middle":3.0,"upper":4.0}])"},
      {2, true, R"([{"lower":1.0,"middle":2.0,"upper":3.0}])"},
      {1, true, R"([{"lower":7.0,"middle":8.0,"upper":9.0}])"},
      {1, false, "[]"},
      {0, true, R"([{"lower":7.0,"middle":8.0,"upper":9.0}])"},
  };
  for (const auto& c : cases) {
    records::TokenData token;
    token.bollinger_history = bands(c.history);
    if (c.current_bands) {
      token.boll_lower = 7.0;
      token.boll_middle = 8.0;
      token.boll_upper = 9.0;
    }
    const json bollinger = build_candle_indicator_snapshot(token).at("indicators").at("bollinger_bands");
    // The skipped newest band is counted here, and the current bands used in its place are not.
    EXPECT_EQ(bollinger.at("total"), c.history) << c.history;
    EXPECT_EQ(bollinger.at("values").dump(), c.values) << c.history << " " << c.current_bands;
  }
  // The current bands count only as a full set; without the middle one the list stays empty.
  records::TokenData two_of_three;
  two_of_three.boll_lower = 7.0;
  two_of_three.boll_upper = 9.0;
  EXPECT_EQ(build_candle_indicator_snapshot(two_of_three).at("indicators").at("bollinger_bands").at("values"),
            json::array());
}

TEST(CandleIndicatorSnapshot, RsiHistoryBeforeTheCurrentValue) {
  struct Case {
    std::vector<double> history;
    std::optional<double> current;
    const char* values;
  };
  // Unlike the bands, RSI keeps its newest history value: 40, 50, 60 gives 50 and 60. The current
  // 70 appears only when there is no history at all.
  const Case cases[] = {
      {{40.0, 50.0, 60.0}, 70.0, "[50.0,60.0]"},
      {{40.0}, 70.0, "[40.0]"},
      {{}, 70.0, "[70.0]"},
      {{}, std::nullopt, "[]"},
  };
  for (const auto& c : cases) {
    records::TokenData token;
    if (!c.history.empty()) token.rsi_history = c.history;
    token.rsi_value = c.current;
    const json rsi = build_candle_indicator_snapshot(token).at("indicators").at("rsi");
    EXPECT_EQ(rsi.at("total"), c.history.size());
    EXPECT_EQ(rsi.at("values").dump(), c.values) << c.values;
  }
}

TEST(CandleIndicatorSnapshot, MacdNeedsAllThreeValuesAndObvItsCurrentValue) {
  records::TokenData token;
  token.macd_dif = 0.5;
  token.macd_histogram = 0.25;
  token.macd_signal = "BUY";
  token.ma_obv_value = 12.0;
  json indicators = build_candle_indicator_snapshot(token).at("indicators");
  // macd_dea is still unset, so no MACD values are given, yet the signal name is passed on by
  // itself.
  EXPECT_EQ(indicators.at("macd").dump(), R"({"signal_name":"BUY","values":[]})");
  EXPECT_EQ(indicators.at("obv").dump(), R"({"ma_obv":12.0,"values":[]})");

  token.macd_dea = 0.25;
  token.obv_value = std::numeric_limits<double>::infinity();
  indicators = build_candle_indicator_snapshot(token).at("indicators");
  // macd_dif, macd_dea and macd_histogram come out as macd, signal and histogram; the BUY text is
  // separate, under signal_name.
  EXPECT_EQ(indicators.at("macd").at("values").dump(), R"([{"histogram":0.25,"macd":0.5,"signal":0.25}])");
  // An infinite OBV is a value that is set, so the list has one entry, null, and is not empty as
  // it was before.
  EXPECT_EQ(indicators.at("obv").at("values").dump(), "[null]");
}

}  // namespace
}  // namespace quorvel::cache
