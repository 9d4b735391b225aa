#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache/chart_candles.hpp"
#include "database/raw_transaction.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::stats {

// The statistics block of a chart.
struct TokenStats {
  double current_price = 0.0;
  double market_cap = 0.0;
  double price_change_1h = 0.0;     // percent
  double price_change_total = 0.0;  // percent, over 24 hours
  double volume_24h = 0.0;
  std::int64_t total_transactions = 0;
  std::int64_t buy_count = 0;
  std::int64_t sell_count = 0;
};

// One point of the live chart.
struct PricePoint {
  std::int64_t timestamp = 0;
  double price = 0.0;
  double volume = 0.0;
};

struct ChartData {
  std::string mint;
  std::string timeframe;  // seconds followed by "s"
  std::vector<cache::ChartCandle> data;
  TokenStats stats;

  std::string to_json() const;
};

struct LiveChartData {
  std::string mint;
  std::vector<PricePoint> data;
  TokenStats stats;

  std::string to_json() const;
};

// Percentage change from the oldest trade of the last `hours` to the last
// trade of the list; none with fewer than two trades or none in the window.
std::optional<double> price_change_over_hours(const std::vector<database::RawTransaction>& transactions,
                                              std::int64_t hours, std::int64_t now_ms = runtime::synced_now_ms());

// Over transactions oldest first, so that the last trade is the newest.
TokenStats compute_token_stats(const std::vector<database::RawTransaction>& transactions,
                               std::int64_t now_ms = runtime::synced_now_ms());

// Gives every candle from the fifteenth on the RSI over the 14 close changes
// that end at it; the first 14 keep none.
void fill_chart_rsi(std::vector<cache::ChartCandle>& candles);

// The answer of a chart request over the token's transactions, oldest first:
// candles with their RSI, then the last `limit` of them.
ChartData chart_data(std::string mint, std::string_view requested_timeframe, std::uint64_t timeframe_seconds,
                     const std::vector<database::RawTransaction>& transactions, std::optional<std::uint64_t> limit,
                     std::int64_t now_ms = runtime::synced_now_ms());

// Over transactions oldest first: one point per trade, newest first.
LiveChartData live_chart_data(std::string mint, const std::vector<database::RawTransaction>& transactions,
                              std::int64_t now_ms = runtime::synced_now_ms());

void write_json(utils::json::Writer& w, const TokenStats& stats);
void write_json(utils::json::Writer& w, const PricePoint& point);
void write_json(utils::json::Writer& w, const ChartData& chart);
void write_json(utils::json::Writer& w, const LiveChartData& chart);

}  // namespace quorvel::stats
