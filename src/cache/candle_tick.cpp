/*
 * Drives the shared candle builder by the clock and announces its results. init_candle_manager
 * publishes the manager and starts the loop, which on each tick takes the closed candles from the
 * manager and emits one event for each.
 */
#include "cache/candle_tick.hpp"

#include <chrono>
#include <utility>

#include "runtime/interval.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::cache {

utils::OnceCell<std::shared_ptr<CandleManager>> CANDLE_MANAGER;

namespace {

nlohmann::json optional_number(const std::optional<double>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); }

}  // namespace

nlohmann::json candle_closed_payload(const TokenCandleClosed& closed) {
  const indicators::Candle& c = closed.closed.candle;
  return {{"mint", closed.mint},
          {"rsi_value", optional_number(c.rsi_value)},
          {"comprehensive_score", optional_number(c.comprehensive_score)},
          {"timestamp", c.timestamp}};
}

runtime::Task<void> candle_tick(CandleManager& manager, const events::EventEmitter& events, std::int64_t now_ms) {
  const std::vector<TokenCandleClosed> closed = co_await manager.close_due(now_ms);
  // A failed emit is ignored and not retried: close_due has already taken the candle out of its
  // tracker.
  for (const TokenCandleClosed& c : closed) (void)events.emit("candle-closed", candle_closed_payload(c));
}

// The shared pointers are taken by value so that the coroutine itself keeps both objects alive;
// the detached loop may outlast its starter.
runtime::Task<void> candle_tick_loop(std::shared_ptr<CandleManager> manager, std::shared_ptr<const events::EventEmitter> events,
                                     std::function<std::int64_t()> now_ms) {
  runtime::Interval interval(std::chrono::seconds(1), runtime::MissedTicks::Skip);
  for (;;) {
    co_await interval.tick();
    co_await candle_tick(*manager, *events, now_ms());
  }
}

runtime::Status init_candle_manager(std::shared_ptr<CandleManager> manager, std::shared_ptr<const events::EventEmitter> events) {
  // The cell gets a copy, since the loop below still needs the pointer. Storing first means that a
  // second call returns before it can start another loop over the same trackers.
  if (!CANDLE_MANAGER.set(manager)) return runtime::Status::failure("Candle manager already initialized");
  runtime::spawn(candle_tick_loop(std::move(manager), std::move(events), runtime::synced_now_ms));
  return {};
}

}  // namespace quorvel::cache
