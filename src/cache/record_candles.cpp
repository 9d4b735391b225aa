#include "cache/record_candles.hpp"

#include "cache/candle_steps.hpp"
#include "cache/candle_tracker.hpp"
#include "cache/token_calculation.hpp"
#include "cache/token_record_fill.hpp"

namespace quorvel::cache {

void add_to_record_candles(std::vector<indicators::Candle>& candles, const RecordTrade& trade) {
  if (!trade.is(RecordTrade::kLeg)) return;
  // A trade of the last period is the common case.
  const bool in_last =
      !candles.empty() && in_period_past_epoch(candles.back().timestamp, trade.timestamp, kRecordCandleFrameMs);
  const std::int64_t start =
      in_last ? candles.back().timestamp : candle_period_start(trade.timestamp, kRecordCandleFrameMs);
  if (!candles.empty() && candles.back().timestamp == start) {
    extend_candle(candles.back(), trade.price, trade.sol_amount);
  } else {
    candles.push_back(open_candle<indicators::Candle>(start, trade.price, trade.sol_amount));
  }
}

std::vector<indicators::Candle> record_candles(std::span<const RecordTrade> in_time_order) {
  std::vector<indicators::Candle> candles;
  for (const auto& trade : in_time_order) add_to_record_candles(candles, trade);
  return candles;
}

void fill_record_indicators(records::TokenData& t, std::span<const indicators::Candle> candles, const indicators::IndicatorParams& params,
                            std::int64_t now_ms) {
  indicators::IncrementalIndicators indicators(params);
  CandleSeries series;
  for (std::size_t i = 0; i < candles.size(); ++i) {
    const bool running = i + 1 == candles.size() && candles[i].timestamp + kRecordCandleFrameMs > now_ms;
    if (!running) series.add(close_candle(indicators, candles[i]));
  }
  series.fill(t);
}

}  // namespace quorvel::cache
