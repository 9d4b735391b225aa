#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cache/candle_steps.hpp"
#include "indicators/candle.hpp"
#include "indicators/indicator_set.hpp"

namespace quorvel::cache {

// One buy or sell of a token, as the candle builder takes it.
struct CandleTrade {
  double price = 0.0;  // SOL per token
  double sol_amount = 0.0;
  std::int64_t timestamp_ms = 0;
  std::optional<double> comprehensive_score;
};

// A finished candle with the token's indicators after it; the candle's
// `rsi_value` is the RSI of the token's candles up to and including it.
struct ClosedCandle {
  indicators::Candle candle;
  indicators::IndicatorPoint indicators;
};

// `candle` closed after those before it that `indicators` took in, with the
// RSI up to it.
ClosedCandle close_candle(indicators::IncrementalIndicators& indicators, const indicators::Candle& candle);

// The start of the candle period of a frame of `frame_ms` (whole seconds)
// that the instant falls in.
std::int64_t candle_period_start(std::int64_t timestamp_ms, std::int64_t frame_ms);
// Whether the instant falls in the period that starts at `start`, told
// without a division when the period lies past the epoch, where periods start
// at multiples of the frame; false otherwise, which leaves it to
// candle_period_start.
inline bool in_period_past_epoch(std::int64_t start, std::int64_t timestamp_ms, std::int64_t frame_ms) {
  return start >= 0 && timestamp_ms >= start && timestamp_ms - start < frame_ms;
}

// The candle state of one token: the candle of the running period and the
// indicators over the candles closed so far. Periods without trades give no
// candle, as in the chart candles.
class CandleTracker {
 public:
  // A frame of 0 seconds is the live frame of one second.
  CandleTracker(std::uint64_t frame_seconds, const indicators::IndicatorParams& params);

  // A trade of a period that has already closed comes too late and is dropped.
  void add(const CandleTrade& trade) {
    // A trade of the running period is the common case.
    if (running_ && in_period_past_epoch(running_->timestamp, trade.timestamp_ms, frame_ms_)) {
      extend_candle(*running_, trade.price, trade.sol_amount);
      running_->comprehensive_score = trade.comprehensive_score;
      return;
    }
    add_of_another_period(trade);
  }

  // Closes the running candle once its period has ended at `now_ms`, and
  // hands over every candle closed since the last call, oldest first.
  std::vector<ClosedCandle> take_closed(std::int64_t now_ms);

 private:
  void add_of_another_period(const CandleTrade& trade);
  void close_running();

  std::int64_t frame_ms_;
  indicators::IncrementalIndicators indicators_;
  std::optional<indicators::Candle> running_;
  std::optional<std::int64_t> last_closed_start_;
  std::vector<ClosedCandle> closed_;  // closed by a later trade, not yet handed over
};

}  // namespace quorvel::cache
