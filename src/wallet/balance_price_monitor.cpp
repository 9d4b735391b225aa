/*
 * Polls the open trades and has the balance recalculated when a token's cached price has moved
 * enough or was last sent long ago. The loop owns one BalancePriceWatch for its whole life, which
 * remembers the last sent price per mint and when the idle line was last logged. Each pass ends
 * before the next tick is awaited, so passes never overlap on that state.
 */
#include "wallet/balance_price_monitor.hpp"

#include <chrono>
#include <cmath>

#include "cache/token_cache.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "runtime/interval.hpp"
#include "runtime/synced_clock.hpp"
#include "wallet/realtime_balance.hpp"

namespace quorvel::wallet {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::core::realtime_balance"};

constexpr auto kMonitorPeriod = std::chrono::seconds(5);
constexpr std::int64_t kResendAfterMs = 360'000;
constexpr double kMovePct = 1.0;
constexpr std::int64_t kIdleLineEveryMs = 60'000;

// One pass over the open trades; a failed read skips it silently.
runtime::Task<void> watch_open_trades(const RealtimeBalanceManager& manager, BalancePriceWatch& watch) {
  const runtime::Result<database::TradeList> trades = co_await manager.context().pool->get_all_open_trades();
  if (!trades.ok()) co_return;
  if (trades->empty()) {
    if (watch.idle_line_due(runtime::synced_now_ms())) {
      kLog.info("💤 [BALANCE-MONITOR] No open trades - price monitoring idle");
    }
    co_return;
  }
  kLog.info("🔍 [BALANCE-MONITOR] Found {} open trades for price monitoring", trades->size());
  for (const records::TradeRecord& trade : *trades) {
    kLog.info("🔍 [BALANCE-MONITOR] Monitoring trade {} ({}) - status: {}", trade.id, trade.symbol, trade.status);
    const std::optional<records::TokenData> token = co_await cache::get_cached_token(trade.mint);
    if (!token) continue;
    // The watch is keyed by mint, so a second open trade of the same token normally finds the
    // price just sent and is skipped.
    if (!watch.should_send(trade.mint, token->current_price, runtime::synced_now_ms())) continue;
    const runtime::Result<records::BalanceSnapshot> updated =
        co_await recalculate_balance_snapshot(manager, BalanceUpdate::price_changed(trade.mint, token->current_price));
    if (!updated.ok()) kLog.warn("Failed to update balance for price change: {}", updated.error());
  }
}

}  // namespace

bool BalancePriceWatch::should_send(const std::string& mint, double price, std::int64_t now_ms) {
  const auto last = sent_.find(mint);
  // Compared with the last price sent, not the last one seen, so slow drift adds up: after 100,
  // 100.6 is held back and 101.2 goes out. A move of exactly 1 % is not enough before the six
  // minutes are over.
  if (last != sent_.end() && now_ms - last->second.at_ms < kResendAfterMs &&
      std::abs(price - last->second.price) / last->second.price * 100.0 <= kMovePct) {
    return false;
  }
  sent_[mint] = {price, now_ms};
  return true;
}

bool BalancePriceWatch::idle_line_due(std::int64_t now_ms) {
  if (now_ms - idle_logged_ms_ <= kIdleLineEveryMs) return false;
  idle_logged_ms_ = now_ms;
  return true;
}

runtime::Task<void> balance_price_monitor_loop(std::weak_ptr<const RealtimeBalanceManager> manager) {
  runtime::Interval every(kMonitorPeriod, runtime::MissedTicks::Skip);
  BalancePriceWatch watch;
  for (;;) {
    co_await every.tick();
    // Locked anew for each pass and released at its end, so the loop does not keep the manager
    // alive while it waits and finishes once the manager is gone.
    const std::shared_ptr<const RealtimeBalanceManager> live = manager.lock();
    if (!live) co_return;
    co_await watch_open_trades(*live, watch);
  }
}

}  // namespace quorvel::wallet
