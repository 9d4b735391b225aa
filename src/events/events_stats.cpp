/*
 * Reads figures through the shared event pool and sends them as statistics events. Each coroutine
 * takes the same path: get the pool, await a read from it, shape the result as a JSON object,
 * stamp it with the synced clock and hand it to emit_payload. Without a pool a coroutine ends
 * early with a default Status and sends nothing. Only the database counts turn a failed send into
 * a failed Status; the other two write a message and carry on.
 */
#include "events/events_stats.hpp"

#include <fmt/format.h>

#include "events/events_sources.hpp"
#include "events/events_values.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::events {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::events"};

using nlohmann::json;

// The four profit and rate figures go through finite_or_null. A win rate of NaN, say, still leaves
// "winRate" in the object, as null, so a reader can rely on all nine keys.
json stats_object(const TradeStats& s) {
  return json{{"total", s.total},
              {"openCount", s.openCount},
              {"closedCount", s.closedCount},
              {"wins", s.wins},
              {"losses", s.losses},
              {"totalPnl", finite_or_null(s.totalPnl)},
              {"winRate", finite_or_null(s.winRate)},
              {"realizedPnl", finite_or_null(s.realizedPnl)},
              {"openPnl", finite_or_null(s.openPnl)}};
}

}  // namespace

runtime::Task<runtime::Status> emit_trades_stats_update(const EventEmitter& events) {
  const auto pool = get_event_pool();
  if (!pool) {
    kLog.warn("❌ [EMIT-STATS] Database pool not available");
    co_return runtime::Status{};
  }
  // This read yields plain TradeStats and not a Result, so there is no error to test here, unlike
  // the other two reads.
  const TradeStats stats = co_await pool->get_trade_stats();
  kLog.info("📊 [EMIT-STATS] Emitting stats: total={}, open={}, closed={}, wins={}, losses={}, win_rate={}%",
            stats.total, stats.openCount, stats.closedCount, stats.wins, stats.losses,
            utils::plain_number(stats.winRate));

  json payload{{"stats", stats_object(stats)}};
  payload["timestamp"] = runtime::synced_now_ms();
  if (auto sent = emit_payload(events, "trades-stats-update", payload); sent.ok()) {
    kLog.info("✅ [EMIT-STATS] Successfully emitted stats event with total={} trades", stats.total);
  } else {
    kLog.warn("Failed to emit complete trade stats: {}", sent.error());
  }
  co_return runtime::Status{};
}

runtime::Task<runtime::Status> emit_analytics_update(const EventEmitter& events) {
  const auto pool = get_event_pool();
  if (!pool) co_return runtime::Status{};

  // Two of these failures go to standard error, not to the log.
  const runtime::Result<json> unified = co_await pool->calculate_portfolio_stats();
  // A failed read ends the coroutine here, so the "trades-pnl-update" notice below is skipped as
  // well.
  if (!unified.ok()) {
    fmt::print(stderr, "Failed to generate unified stats for analytics update: {}\n", unified.error());
    co_return runtime::Status{};
  }
  json analytics{{"unified_stats", unified.value()}};
  analytics["timestamp"] = runtime::synced_now_ms();
  if (auto sent = emit_payload(events, "analytics-update", analytics); !sent.ok()) {
    fmt::print(stderr, "Failed to emit analytics update: {}\n", sent.error());
  }

  // Sent whether or not the analytics event got through. It carries a message and its own, later
  // timestamp, but no figures.
  json pnl{{"message", "PnL updated"}};
  pnl["timestamp"] = runtime::synced_now_ms();
  if (auto sent = emit_payload(events, "trades-pnl-update", pnl); !sent.ok()) {
    kLog.warn("Failed to emit trades PnL update: {}", sent.error());
  }
  co_return runtime::Status{};
}

runtime::Task<runtime::Status> emit_database_stats_update(const EventEmitter& events) {
  const auto pool = get_event_pool();
  if (!pool) {
    kLog.warn("⚠️ Database pool not available for real-time stats");
    co_return runtime::Status{};
  }
  const runtime::Result<DatabaseCounts> stats = co_await pool->get_token_stats();
  if (!stats.ok()) {
    kLog.warn("⚠️ Failed to get fresh DB stats: {}", stats.error());
    co_return runtime::Status{};
  }
  json payload{{"tokens", stats->tokens},
               {"transactions", stats->transactions},
               {"active_tokens_24h", stats->active_tokens_24h}};
  payload["timestamp"] = runtime::synced_now_ms();
  // This is the one send failure that reaches the caller as a failed Status; the missing pool and
  // the failed read above end in a default one.
  if (auto sent = emit_payload(events, "database-stats-update", payload); !sent.ok()) {
    co_return runtime::Status::failure(fmt::format("Failed to emit real-time DB stats: {}", sent.error()));
  }
  co_return runtime::Status{};
}

}  // namespace quorvel::events
