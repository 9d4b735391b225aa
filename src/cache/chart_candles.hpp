#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "database/raw_transaction.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::stats {

// One candle of a chart.
struct ChartCandle {
  std::int64_t timestamp = 0;  // start of its frame, milliseconds
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  double volume = 0.0;  // SOL
  std::optional<double> comprehensive_score;
  std::optional<double> rsi_value;

  bool operator==(const ChartCandle&) const = default;
};

// The trades grouped into candles of `timeframe_seconds`, oldest first; a
// frame without trades has no candle. Empty for a time frame of 0.
std::vector<ChartCandle> build_candles(const std::vector<database::RawTransaction>& transactions,
                                       std::uint64_t timeframe_seconds);

// The candles whose frame ended before the frame running at `now_ms`. A time
// frame of 0 is the live frame of one second.
std::vector<ChartCandle> completed_candles(const std::vector<ChartCandle>& candles, std::uint64_t timeframe_seconds,
                                           std::int64_t now_ms = runtime::synced_now_ms());

void write_json(utils::json::Writer& w, const ChartCandle& candle);

}  // namespace quorvel::stats
