/*
 * Tells listeners that trades have changed, using the best data that can be read.
 * emit_trades_update first reads the open trades and sends counts; if that read fails it sends the
 * whole list, and if that fails too, a notice with both errors. Without a pool it sends a bare
 * notice. The count and list paths end by asking the balance source for a recalculated snapshot,
 * which the two notice paths don't. A default Status comes back on each path, so the caller learns
 * nothing of a failure.
 */
#include "events/events_trades_update.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "events/events_sources.hpp"
#include "events/events_values.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::events {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::events"};

using nlohmann::json;

// Sends the manager's recalculated snapshot; true when one arrived. A missing
// manager, a failed recalculation and a failed emission are all silent.
runtime::Task<bool> refresh_balance(const EventEmitter& events) {
  const auto source = get_event_balance_source();
  if (!source) co_return false;
  const runtime::Result<records::BalanceSnapshot> snapshot = co_await source->recalculate_manual_update();
  if (!snapshot.ok()) co_return false;
  // The record's own JSON form, its field order kept.
  (void)events.emit("realtime-balance-update", JsonText{snapshot->to_json()});
  co_return true;
}

// open_count comes from the caller's earlier read and the closed count from a second one, so the
// two may describe slightly different moments.
runtime::Task<void> send_counts(const EventEmitter& events, const EventPoolReads& pool, std::int64_t open_count) {
  const runtime::Result<std::int64_t> closed = co_await pool.get_closed_trades_count();
  // A failed count is taken as 0: with 3 open trades the event then says 3 open, 0 closed and 3 in
  // total.
  const std::int64_t closed_count = closed.value_or(0);
  // emit_trades_stats_update uses the same event name, but its "stats" has other keys, such as
  // openCount, and profit figures. A listener on this name may meet either form.
  json payload{{"stats", {{"open_count", open_count},
                          {"closed_count", closed_count},
                          {"total_count", open_count + closed_count}}}};
  payload["timestamp"] = runtime::synced_now_ms();
  if (auto sent = emit_payload(events, "trades-stats-update", payload); sent.ok()) {
    kLog.debug("✅ [TRADES-STATS] Emitted stats: {} open, {} closed", open_count, closed_count);
  } else {
    kLog.warn("Failed to emit trades stats update: {}", sent.error());
  }
  const bool refreshed = co_await refresh_balance(events);
  if (refreshed) kLog.debug("✅ [BALANCE-UPDATE] Triggered immediate balance refresh after trades update");
}

void send_trade_list(const EventEmitter& events, const std::vector<records::TradeRecord>& trades) {
  // A "partial" trade counts as open, and whatever is neither "open" nor "partial" counts as
  // closed. Of 10 trades with 2 "open" and 1 "partial", count is 3 and closed_count is 7.
  const auto open = std::count_if(trades.begin(), trades.end(), [](const records::TradeRecord& t) {
    return t.status == "open" || t.status == "partial";
  });
  json list = json::array();
  for (const auto& trade : trades) list.push_back(trade.to_value());
  // "count" holds the open trades, not the length of "trades"; the length is count plus
  // closed_count.
  json payload{{"trades", std::move(list)},
               {"count", open},
               {"closed_count", static_cast<std::int64_t>(trades.size()) - open},
               {"source", "database_fallback"}};
  payload["timestamp"] = runtime::synced_now_ms();
  if (auto sent = emit_payload(events, "trades-update", payload); sent.ok()) {
    kLog.debug("⚠️ [TRADES-UPDATE] Emitted {} total trades from database (fallback)", trades.size());
  } else {
    kLog.warn("Failed to emit fallback trades update: {}", sent.error());
  }
}

// Goes out under the same event name as the full list, so a listener tells them apart by the keys:
// "message" and the two errors here, "trades" there.
void send_read_errors(const EventEmitter& events, const std::string& cache_error, const std::string& db_error) {
  kLog.warn("Both cache and database failed for trades update. Cache: {}, DB: {}", cache_error, db_error);
  json payload{{"message", "trades updated (error)"}, {"cache_error", cache_error}, {"db_error", db_error}};
  payload["timestamp"] = runtime::synced_now_ms();
  if (auto sent = emit_payload(events, "trades-update", payload); !sent.ok()) {
    kLog.warn("Failed to emit error trades update: {}", sent.error());
  }
}

}  // namespace

runtime::Task<runtime::Status> emit_trades_update(const EventEmitter& events) {
  const auto pool = get_event_pool();
  if (!pool) {
    kLog.warn("Database pool not available for trades update");
    json payload{{"message", "trades updated (no db)"}};
    payload["timestamp"] = runtime::synced_now_ms();
    if (auto sent = emit_payload(events, "trades-update", payload); !sent.ok()) {
      kLog.warn("Failed to emit trades update: {}", sent.error());
    }
    co_return runtime::Status{};
  }

  // On success only the size of this list is used; the records themselves are not sent.
  const runtime::Result<std::vector<records::TradeRecord>> open = co_await pool->get_open_trades();
  if (open.ok()) {
    // send_counts borrows *pool across its own awaits, so it has to be awaited here, while pool is
    // still in this frame.
    co_await send_counts(events, *pool, static_cast<std::int64_t>(open->size()));
    co_return runtime::Status{};
  }

  kLog.warn("Failed to get open trades from cache for update: {}", open.error());
  const runtime::Result<std::vector<records::TradeRecord>> all = co_await pool->list_trades();
  if (!all.ok()) {
    send_read_errors(events, open.error(), all.error());
    co_return runtime::Status{};
  }
  send_trade_list(events, all.value());
  // The result is dropped, so unlike send_counts this path logs nothing about the refresh.
  co_await refresh_balance(events);
  co_return runtime::Status{};
}

}  // namespace quorvel::events
