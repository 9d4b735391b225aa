/*
 * Builds the JSON record of a token as it stood when bought automatically. The token's figures are
 * computed first and turned into the base object, then the time and a debug entry are added.
 */
#include "trading/buy/buy_snapshot.hpp"

#include <cstddef>

#include "cache/cache_services.hpp"
#include "cache/candle_indicator_snapshot.hpp"
#include "database/token_cache_reads.hpp"

namespace quorvel::trading {
namespace {

using nlohmann::json;

json number(double value) { return database::snapshot_number(value); }

// Candle and indicators are matched by index, so each series must line up with the candle vector.
// A series that ends early or an empty slot gives null, which keeps the same keys in every candle.
json strategy_candle(const indicators::Candle& c, std::size_t i, const indicators::IndicatorSet& series) {
  const bool has_band = i < series.bollinger.size() && series.bollinger[i].has_value();
  return json{
      {"bollinger", has_band ? cache::bollinger_band_value(*series.bollinger[i]) : json()},
      {"close", number(c.close)},
      {"high", number(c.high)},
      {"low", number(c.low)},
      {"obv", i < series.obv.size() ? number(series.obv[i]) : json()},
      {"open", number(c.open)},
      {"rsi", c.rsi_value ? number(*c.rsi_value) : json()},
      {"timestamp", c.timestamp},
      {"volume", number(c.volume)},
  };
}

// The newest candle is still forming when the strategy decides, so the two
// before it are kept.
json strategy_candles_debug(const std::vector<indicators::Candle>& candles, const indicators::IndicatorSet& series) {
  const std::size_t n = candles.size();
  // This check also keeps the unsigned subtractions below from wrapping. With 5 candles, indexes 3
  // and 2 are written and the newest, 4, is left out.
  if (n < 3) return json{{"error", "Not enough candles from strategy"}};
  return json{{"candle_minus_2", strategy_candle(candles[n - 2], n - 2, series)},
              {"candle_minus_3", strategy_candle(candles[n - 3], n - 3, series)}};
}

}  // namespace

json build_buy_snapshot(const records::TokenData& token, const std::optional<std::vector<indicators::Candle>>& strategy_candles,
                        const std::optional<indicators::IndicatorSet>& strategy_indicators, std::int64_t now_ms) {
  database::CachedToken figures = cache::cached_token_figures(token);
  json snapshot = database::token_figures_snapshot(figures);
  snapshot["timestamp"] = now_ms;
  // The token's own candle data is moved out of the figures, so this must stay after the base
  // snapshot has been built from them.
  snapshot["debug"] = strategy_candles && strategy_indicators
                          ? strategy_candles_debug(*strategy_candles, *strategy_indicators)
                          : std::move(figures.candle_indicators);
  return snapshot;
}

}  // namespace quorvel::trading
