/*
 * Turns a token record into a small JSON picture of its latest candles and indicators.
 * build_candle_indicator_snapshot assembles the result, and one helper per indicator picks the few
 * values worth keeping from the end of a history, falling back on the record's single current
 * values for RSI and Bollinger when the history is too short. Absent data ends up as null, an
 * empty array or a zero total, never as a missing key.
 */
#include "cache/candle_indicator_snapshot.hpp"

#include <cstddef>
#include <optional>
#include <vector>

#include "database/token_cache_reads.hpp"

namespace quorvel::cache {
namespace {

using nlohmann::json;

json number(double value) { return database::snapshot_number(value); }

json number(const std::optional<double>& value) { return value ? number(*value) : json(); }

// An absent list counts as empty, so the loops below run zero times and never dereference an empty
// optional.
template <class T>
std::size_t length(const std::optional<std::vector<T>>& list) {
  return list ? list->size() : 0;
}

json candle_row(const indicators::Candle& c, std::size_t index) {
  return json{{"close", number(c.close)}, {"high", number(c.high)},           {"index", index},
              {"low", number(c.low)},     {"open", number(c.open)},           {"timestamp", c.timestamp},
              {"volume", number(c.volume)}};
}

json last_candles(const records::TokenData& token) {
  json rows = json::array();
  const std::size_t n = length(token.candles);
  // The test on n keeps the unsigned subtraction from wrapping: 5 candles give indices 3 and 4, a
  // single candle gives index 0. The index written to the row is the position in the full list.
  for (std::size_t i = n >= 2 ? n - 2 : 0; i < n; ++i) rows.push_back(candle_row((*token.candles)[i], i));
  return rows;
}

json rsi_values(const records::TokenData& token) {
  json values = json::array();
  const std::size_t r = length(token.rsi_history);
  for (std::size_t i = r >= 2 ? r - 2 : 0; i < r; ++i) values.push_back(number((*token.rsi_history)[i]));
  // Only an empty history falls back on the current value; a history of one entry is used as it
  // is.
  if (r == 0 && token.rsi_value) values.push_back(number(*token.rsi_value));
  return values;
}

// The newest band is left out: it belongs to the candle still forming.
json bollinger_values(const records::TokenData& token) {
  json values = json::array();
  const std::size_t b = length(token.bollinger_history);
  // With 5 bands this takes indices 2 and 3, oldest first, and leaves out 4. With exactly 2, only
  // index 0 comes before the newest.
  if (b >= 3) {
    values.push_back(bollinger_band_value((*token.bollinger_history)[b - 3]));
    values.push_back(bollinger_band_value((*token.bollinger_history)[b - 2]));
  } else if (b == 2) {
    values.push_back(bollinger_band_value((*token.bollinger_history)[0]));
  } else if (token.boll_lower && token.boll_middle && token.boll_upper) {
    values.push_back(bollinger_band_value({*token.boll_lower, *token.boll_middle, *token.boll_upper}));
  }
  return values;
}

json macd_values(const records::TokenData& token) {
  json values = json::array();
  // The three parts are written together or not at all, so a partly calculated MACD leaves the
  // array empty.
  if (token.macd_dif && token.macd_dea && token.macd_histogram) {
    values.push_back(json{{"histogram", number(*token.macd_histogram)},
                          {"macd", number(*token.macd_dif)},
                          {"signal", number(*token.macd_dea)}});
  }
  return values;
}

}  // namespace

json bollinger_band_value(const indicators::BollingerBand& band) {
  return json{{"lower", number(band.lower)}, {"middle", number(band.middle)}, {"upper", number(band.upper)}};
}

json build_candle_indicator_snapshot(const records::TokenData& token) {
  json obv = json::array();
  if (token.obv_value) obv.push_back(number(*token.obv_value));
  // Each "total" is the length of the whole history, not the number of values listed beside it.
  return json{
      {"indicators",
       {{"bollinger_bands", {{"total", length(token.bollinger_history)}, {"values", bollinger_values(token)}}},
        {"macd",
         {{"signal_name", token.macd_signal ? json(*token.macd_signal) : json()}, {"values", macd_values(token)}}},
        {"obv", {{"ma_obv", number(token.ma_obv_value)}, {"values", obv}}},
        {"rsi", {{"total", length(token.rsi_history)}, {"values", rsi_values(token)}}}}},
      {"ohlcv", last_candles(token)},
      {"total", length(token.candles)},
  };
}

}  // namespace quorvel::cache
