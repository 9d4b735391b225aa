#pragma once

#include "events/event_emitter.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::events {

// Statistics events, each from figures read afresh through the pool. The
// emitter is borrowed until the task ends: await the task where it is made.

// "trades-stats-update" with the trade counts and profit totals. Always
// succeeds; a missing pool sends nothing.
runtime::Task<runtime::Status> emit_trades_stats_update(const EventEmitter& events);

// "analytics-update" with the portfolio statistics, then "trades-pnl-update".
// Always succeeds; without a pool it is silent.
runtime::Task<runtime::Status> emit_analytics_update(const EventEmitter& events);

// "database-stats-update" with token and transaction counts. Fails only when
// the event cannot be sent.
runtime::Task<runtime::Status> emit_database_stats_update(const EventEmitter& events);

}  // namespace quorvel::events
