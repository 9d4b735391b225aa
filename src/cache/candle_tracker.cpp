/*
 * Builds one mint's candles from its trades and runs the indicators over them as they close. A
 * candle closes when a trade of a later period arrives or when take_closed finds its time is up;
 * both go through close_running, and the result waits in closed_ until it is collected. Periods
 * without trades produce no candle.
 */
#include "cache/candle_tracker.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quorvel::cache {

// At least one second, so a frame of 0 becomes 1000 ms and candle_period_start never divides by
// zero.
CandleTracker::CandleTracker(std::uint64_t frame_seconds, const indicators::IndicatorParams& params)
    : frame_ms_(static_cast<std::int64_t>(std::max<std::uint64_t>(frame_seconds, 1)) * 1000), indicators_(params) {}

std::int64_t candle_period_start(std::int64_t timestamp_ms, std::int64_t frame_ms) {
  // In whole seconds, then in milliseconds, as the chart candles compute it.
  const std::int64_t second = timestamp_ms / 1000;
  const std::int64_t frame_seconds = frame_ms / 1000;
  // For example, 125700 ms with a 60000 ms frame is second 125, less a remainder of 5, so the
  // period starts at 120000.
  return (second - second % frame_seconds) * 1000;
}

void CandleTracker::add_of_another_period(const CandleTrade& trade) {
  const std::int64_t start = candle_period_start(trade.timestamp_ms, frame_ms_);
  // A late trade for a closed period, or for one before the running candle, is dropped: the
  // indicators have moved on and take candles in time order.
  if (last_closed_start_ && start <= *last_closed_start_) return;
  if (running_ && start < running_->timestamp) return;
  if (running_ && start > running_->timestamp) close_running();
  if (running_) {
    extend_candle(*running_, trade.price, trade.sol_amount);
  } else {
    running_ = open_candle<indicators::Candle>(start, trade.price, trade.sol_amount);
  }
  running_->comprehensive_score = trade.comprehensive_score;
}

std::vector<ClosedCandle> CandleTracker::take_closed(std::int64_t now_ms) {
  // The end is exclusive: a candle from 120000 with a 60000 ms frame closes at exactly 180000.
  if (running_ && running_->timestamp + frame_ms_ <= now_ms) close_running();
  return std::exchange(closed_, {});
}

ClosedCandle close_candle(indicators::IncrementalIndicators& indicators, const indicators::Candle& candle) {
  ClosedCandle closed{candle, indicators.update(candle)};
  closed.candle.rsi_value = closed.indicators.rsi;
  return closed;
}

void CandleTracker::close_running() {
  closed_.push_back(close_candle(indicators_, *running_));
  last_closed_start_ = running_->timestamp;
  running_.reset();
}

}  // namespace quorvel::cache
