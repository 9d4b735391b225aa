#include "cache/record_candles.hpp"

#include "cache/candle_steps.hpp"
#include "cache/candle_tracker.hpp"
#include "cache/token_calculation.hpp"
#include "cache/token_record_fill.hpp"

namespace quorvel::cache {

void add_to_record_candles(std::vector<Candle>& candles, const RecordTrade& trade) {
  if (!trade.is(RecordTrade::kExactBuy | RecordTrade::kExactSell)) return;
  // A trade of the last period, the common case, needs no division (past the
  // epoch a period starts at a multiple of the frame).
  const bool in_last = !candles.empty() && candles.back().timestamp >= 0 &&
                       trade.timestamp >= candles.back().timestamp &&
                       trade.timestamp - candles.back().timestamp < kRecordCandleFrameMs;
  const std::int64_t start =
      in_last ? candles.back().timestamp : candle_period_start(trade.timestamp, kRecordCandleFrameMs);
  if (!candles.empty() && candles.back().timestamp == start) {
    extend_candle(candles.back(), trade.price, trade.sol_amount);
  } else {
    candles.push_back(open_candle<Candle>(start, trade.price, trade.sol_amount));
  }
}

std::vector<Candle> record_candles(std::span<const RecordTrade> in_time_order) {
  std::vector<Candle> candles;
  for (const auto& trade : in_time_order) add_to_record_candles(candles, trade);
  return candles;
}

void fill_record_indicators(TokenData& t, std::span<const Candle> candles, const indicators::IndicatorParams& params,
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
