/*
 * Coroutines that follow a trade write: they refresh the cached price, emit events to the front
 * end and send the close notification. Steps within one coroutine are awaited in turn, and a
 * failed one is logged or dropped without stopping those after it. Slower follow-ups are spawned
 * as separate tasks, which own their arguments because the caller may be gone by the time they
 * run.
 */
#include "database/pool/trade_write_events.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "database/pool/database_pool.hpp"
#include "database/pool/follow_up_services.hpp"
#include "database/pool/global_pool.hpp"
#include "events/events_stats.hpp"
#include "events/events_trades.hpp"
#include "events/events_trades_update.hpp"
#include "log/log.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database_pool"};

// The ordered JSON type keeps the keys as written here: reason, trade_id, timestamp. A plain
// nlohmann::json would sort them by name.
runtime::Status emit_force_refresh(const events::EventEmitter& events, const char* reason, const std::string& trade_id) {
  nlohmann::ordered_json payload{{"reason", reason}, {"trade_id", trade_id}, {"timestamp", runtime::synced_now_ms()}};
  return events.emit("force-refresh-trades", events::JsonText{payload.dump()});
}

// `failure_line` is kept as a bare pointer across the awaits, so it must outlive the task; the
// callers here pass literals. It is a format string with one {} for the error, and needs
// fmt::runtime because it isn't known at compile time.
runtime::Task<void> stats_then_analytics(std::shared_ptr<const events::EventEmitter> events,
                                         const char* failure_line) {
  const runtime::Status stats = co_await events::emit_trades_stats_update(*events);
  if (!stats.ok()) kLog.warn(fmt::runtime(failure_line), stats.error());
  (void)co_await events::emit_analytics_update(*events);
}

}  // namespace

// `mint` and `label` are taken by value because the coroutine uses them after it has been
// suspended. `pool` is only a reference and must stay alive until the await on it is done.
runtime::Task<void> refresh_cache_price_after_update(const DatabasePool& pool, std::string mint, std::string label,
                                                     double price) {
  // NaN, infinity, zero and negative prices leave the cache as it is, but the events below still
  // go out.
  if (std::isfinite(price) && price > 0.0) {
    const runtime::Status updated = co_await pool.update_trading_cache_for_mint(mint, price);
    if (!updated.ok()) kLog.warn("Failed to update cache price after {} for {}: {}", label, mint, updated.error());
  }
  if (auto events = events::get_event_emitter()) {
    // Spawned only after the cache update has been awaited, so the events come after the new price
    // was put in. The strings are moved here because this is their last use.
    runtime::spawn(emit_trades_update_after_write(std::move(events), std::move(label), std::move(mint)));
  }
}

runtime::Task<void> emit_trades_update_after_write(std::shared_ptr<const events::EventEmitter> events,
                                                   std::string label, std::string mint) {
  const runtime::Status trades = co_await events::emit_trades_update(*events);
  if (!trades.ok()) kLog.warn("Failed to emit trades update after {} for {}: {}", label, mint, trades.error());
  (void)co_await events::emit_analytics_update(*events);
}

runtime::Task<void> emit_cache_trade_closed(const DatabasePool& pool, std::string trade_id) {
  const runtime::Result<std::optional<records::TradeRecord>> trade = co_await pool.get_trade_by_id(trade_id);
  // A failed read and a trade that no longer exists both end here without an event or a log line.
  if (!trade.ok() || !trade->has_value()) co_return;
  const auto events = events::get_event_emitter();
  if (!events) co_return;
  // The payload's keys in byte order; the record keeps its own inside it.
  std::string text = "{\"closed_trade\":";
  (*trade)->to_json(text);
  // Put together by hand, since the record writes its own JSON text. Dumping the id through
  // nlohmann::json adds the quotes and escapes, so an id containing a quote still leaves the
  // payload valid.
  text += ",\"timestamp\":" + std::to_string(runtime::synced_now_ms()) + ",\"trade_id\":" + nlohmann::json(trade_id).dump() + "}";
  (void)events->emit("cache-trade-closed", events::JsonText{std::move(text)});
}

runtime::Task<void> emit_trade_closed_events(records::TradeRecord trade,
                                             std::shared_ptr<const events::EventEmitter> events) {
  // The order is fixed by the awaits: the closed trade first, then the trade lists, then the
  // forced refresh, then analytics. Each is tried even if the one before it failed.
  const runtime::Status closed = co_await events::emit_closed_trade(*events, trade);
  if (!closed.ok()) kLog.warn("Failed to emit closed trade event: {}", closed.error());
  const runtime::Status trades = co_await events::emit_trades_update(*events);
  if (!trades.ok()) kLog.warn("Failed to emit all open trades update after close: {}", trades.error());
  if (const runtime::Status sent = emit_force_refresh(*events, "trade_closed", trade.id); sent.ok()) {
    kLog.info("🔄 [REFRESH] Emitted force-refresh-trades for trade {}", trade.id);
  } else {
    kLog.warn("Failed to emit force-refresh-trades: {}", sent.error());
  }
  (void)co_await events::emit_analytics_update(*events);
}

runtime::Task<void> emit_stats_after_manual_close(std::shared_ptr<const events::EventEmitter> events) {
  co_await stats_then_analytics(std::move(events), "Failed to emit trade stats update after manual close: {}");
}

runtime::Task<void> emit_stats_after_take_profit_step(std::shared_ptr<const events::EventEmitter> events) {
  co_await stats_then_analytics(std::move(events), "Failed to emit trade stats update after take-profit step: {}");
}

runtime::Task<void> emit_take_profit_step_events(records::TradeRecord trade,
                                                 std::shared_ptr<const events::EventEmitter> events) {
  // Any status other than "closed" means that steps remain, so only the one trade is updated; the
  // forced refresh and the notification belong to the final close.
  if (trade.status != "closed") {
    co_await events::emit_trade_update(*events, trade);
  } else {
    const runtime::Status closed = co_await events::emit_closed_trade(*events, trade);
    if (!closed.ok()) kLog.warn("Failed to emit closed trade event after TP completion: {}", closed.error());
    kLog.info("📉 [TAKE-PROFIT] Trade {} closed after completing all steps - emitted closed-trade event", trade.id);
    if (const runtime::Status sent = emit_force_refresh(*events, "tp_complete", trade.id); sent.ok()) {
      kLog.info("🔄 [TP-REFRESH] Emitted force-refresh-trades for trade {}", trade.id);
    } else {
      kLog.warn("Failed to emit force-refresh-trades after TP: {}", sent.error());
    }
    // Runs as its own task so that the analytics update below doesn't wait for the notification.
    // It gets only the id, by value, and so doesn't depend on this coroutine's trade.
    runtime::spawn(send_take_profit_telegram_notification(trade.id));
  }
  (void)co_await events::emit_analytics_update(*events);
}

runtime::Task<void> send_take_profit_telegram_notification(std::string trade_id) {
  kLog.info("📱 [TELEGRAM-TP] Sending notification for completed trade {}", trade_id);
  // The optional holds the pool in this coroutine's frame, which keeps the reference passed to the
  // notifier valid across the await.
  const std::optional<DatabasePool> pool = get_global_database_pool();
  if (!pool) {
    kLog.warn("Could not get db_pool for Telegram notification");
    co_return;
  }
  const auto notifier = get_close_notifier();
  // Having no notifier ends the task quietly, while a missing pool is logged as a warning.
  if (!notifier) co_return;
  const runtime::Status sent = co_await notifier->send_close_notification(*pool, trade_id);
  if (!sent.ok()) kLog.warn("Failed to send Telegram notification: {}", sent.error());
}

}  // namespace quorvel::database
