/*
 * Holds the background work that runs beside the windows: the activity heartbeat, a one-time
 * cleanup of orphaned trades and the periodic trading maintenance. The loops have no exit of their
 * own and carry on after a failed pass. The heartbeat shares a gate with the close path, and the
 * gate's mutex orders the last heartbeat write against the close. The other tasks look up the
 * global pool or trading system when they need it, so they can start before those exist.
 */
#include "app/shell_tasks.hpp"

#include <chrono>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "database/pool/global_pool.hpp"
#include "events/events_trades_update.hpp"
#include "log/log.hpp"
#include "records/timestamps.hpp"
#include "runtime/blocking.hpp"
#include "runtime/interval.hpp"
#include "runtime/time.hpp"
#include "trading/trading_system.hpp"

namespace quorvel::app {
namespace {

const logging::Logger kLog{"quorvel_v2_lib"};

using namespace std::chrono_literals;

runtime::Task<void> close_orphaned_trades() {
  auto pool = database::get_global_database_pool();
  if (!pool) {
    kLog.warn("⚠️ [STARTUP] Database pool not available for orphaned trades cleanup");
    co_return;
  }
  const runtime::Result<database::OrphanedTrades> cleaned = co_await pool->read<database::op::CleanupOrphanedTrades>();
  if (!cleaned.ok()) {
    kLog.warn("⚠️ [STARTUP] Failed to cleanup orphaned trades: {}", cleaned.error());
  } else if (cleaned->closed > 0) {
    // Counts both trades and tokens: five trades closed over two mints log as 5 and 2.
    kLog.info("🧹 [STARTUP] Auto-closed {} orphaned trades across {} tokens", cleaned->closed, cleaned->mints.size());
  } else {
    kLog.info("✅ [STARTUP] No orphaned trades found - all open trades have valid tokens");
  }
}

// The sell engines of closed trades stopped and finished ones dropped, once
// the trading system is published; a lock held past 100 ms skips the step.
runtime::Task<void> cleanup_orphaned_resources() {
  const trading::SharedTradingSystem* published = trading::TRADING_SYSTEM.get();
  // Not published yet is a normal state early on; the next maintenance pass looks again.
  if (published == nullptr) co_return;
  std::optional<runtime::MutexGuard<trading::TradingSystem>> system = co_await (*published)->lock_for(100ms);
  if (!system) co_return;
  // The system's lock stays held across this await, until the cleanup has finished.
  const runtime::Status cleaned = co_await (*system)->cleanup_finished_sell_engines();
  if (!cleaned.ok()) fmt::print(stderr, "🧹 Orphaned resources cleanup failed: {}\n", cleaned.error());
}

}  // namespace

void ActivityHeartbeatGate::close() {
  // Waits for a write in progress, because write_unless_closed keeps the same mutex for the whole
  // write.
  std::lock_guard lock(mutex_);
  closed_ = true;
}

runtime::Status ActivityHeartbeatGate::write_unless_closed() {
  std::lock_guard lock(mutex_);
  // A closed gate reports success, so the heartbeat loop keeps ticking without touching the file.
  if (closed_) return {};
  return records::update_last_activity();
}

const std::shared_ptr<ActivityHeartbeatGate>& process_activity_gate() {
  // Created on first use, with thread-safe initialisation; the close path and the heartbeat must
  // both use this one gate for close to have effect.
  static const auto gate = std::make_shared<ActivityHeartbeatGate>();
  return gate;
}

runtime::Task<void> activity_heartbeat_loop(std::shared_ptr<ActivityHeartbeatGate> gate) {
  runtime::Interval every(std::chrono::seconds(60), runtime::MissedTicks::Burst);
  for (;;) {
    co_await every.tick();
    auto write = [gate] { return gate->write_unless_closed(); };
    // The write takes a mutex and does file work, so it runs off the coroutine's thread. The
    // lambda owns a reference to the gate, which keeps it alive for the write.
    const runtime::Status written = co_await runtime::spawn_blocking(std::move(write));
    (void)written;
  }
}

runtime::Task<void> cleanup_orphaned_trades_at_startup(std::shared_ptr<const events::EventEmitter> events) {
  co_await close_orphaned_trades();
  // The pause comes after the cleanup, so the views pushed next are read once the trades are
  // closed.
  co_await runtime::sleep_for(std::chrono::seconds(1));
  const runtime::Status pushed = co_await events::emit_trades_update(*events);
  (void)pushed;
}

runtime::Task<void> trading_system_maintenance_loop() {
  // Burst makes up for late ticks: after a pass lasting 70 s, the ticks due at 30 s and 60 s
  // follow without waiting.
  runtime::Interval every(std::chrono::seconds(30), runtime::MissedTicks::Burst);
  for (;;) {
    co_await every.tick();
    // Without a pool only the metrics are skipped; the sell engine cleanup still runs in this
    // pass.
    if (auto pool = database::get_global_database_pool()) {
      const runtime::Status refreshed = co_await pool->update_buy_sell_metrics();
      if (!refreshed.ok()) fmt::print(stderr, "📊 Buy/sell metrics update failed: {}\n", refreshed.error());
    }
    co_await cleanup_orphaned_resources();
  }
}

}  // namespace quorvel::app
