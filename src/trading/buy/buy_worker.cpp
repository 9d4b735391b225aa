#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "log/log.hpp"
#include "runtime/first_of.hpp"
#include "runtime/synced_clock.hpp"
#include "trading/buy/buy_worker.hpp"
#include "trading/buy/global_buy_engine.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::global_buy_engine"};

constexpr auto kWorkerLockLimit = std::chrono::milliseconds(50);

// Takes the updates queued behind the one that woke the worker: a pass reads
// the cache as it is when it runs, so those that arrived during the last pass
// ask for nothing the next one does not see. A closed bus stays closed for
// the next cycle to end on.
void take_queued_updates(strategy::PriceBus::Receiver& price_rx) {
  while (const std::optional<runtime::BroadcastItem<strategy::PriceBus::Message>> item = price_rx.try_recv()) {
    if (std::holds_alternative<runtime::Closed>(*item)) return;
    if (const auto* lagged = std::get_if<runtime::Lagged>(&*item)) {
      kLog.warn("[BUY-WORKER] Skipped {} price updates due to lag", lagged->missed);
    }
  }
}

}  // namespace

bool buying_pass_due(const config::GlobalTradingConfig& config, std::int64_t now_ms, std::int64_t& last_window_start) {
  // A time frame of 0 s forms no window: every update is due, as in live mode.
  if (config.timeframe_mode == config::TimeframeMode::Live || config.timeframe_seconds == 0) return true;
  constexpr std::uint64_t kLongestWindowSeconds = std::numeric_limits<std::int64_t>::max() / 1000;
  const auto window_ms = static_cast<std::int64_t>(std::min(config.timeframe_seconds, kLongestWindowSeconds) * 1000);
  const std::int64_t window_start = now_ms - now_ms % window_ms;
  if (window_start <= last_window_start) return false;
  last_window_start = window_start;
  return true;
}

runtime::Task<void> GlobalBuyEngine::run_buy_worker(BuyWorkerInputs inputs) {
  std::int64_t last_window_start = 0;
  for (;;) {
    std::vector<runtime::Task<void>> waits;
    waits.push_back(inputs.stop_signal.wait_ready());
    waits.push_back(inputs.price_rx.wait_ready());
    const std::size_t woken = co_await runtime::first_of(std::move(waits));
    if (woken == 0) co_return;
    const std::optional<runtime::BroadcastItem<strategy::PriceBus::Message>> item = inputs.price_rx.try_recv();
    if (!item) continue;
    if (std::holds_alternative<runtime::Closed>(*item)) co_return;
    if (const auto* lagged = std::get_if<runtime::Lagged>(&*item)) {
      kLog.warn("[BUY-WORKER] Skipped {} price updates due to lag", lagged->missed);
      continue;
    }
    take_queued_updates(inputs.price_rx);
    bool due = false;
    {
      std::optional<runtime::MutexGuard<config::TradingConfiguration>> config =
          co_await inputs.handles.trading_config->lock_for(kWorkerLockLimit);
      if (!config) {
        kLog.warn("Config lock timeout in buy worker");
        continue;
      }
      due = buying_pass_due((*config)->global_config, runtime::synced_now_ms(), last_window_start);
    }
    if (!due) continue;
    const runtime::Status passed = co_await process_tokens_by_priority(inputs.handles);
    if (!passed.ok()) kLog.warn("[BUY-WORKER] Failed to process tokens by priority: {}", passed.error());
  }
}

}  // namespace quorvel::trading
