#pragma once

#include <optional>
#include <string>

#include "events/event_emitter.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::events {

// The events of a manual close, sent after its "closed-trade" events: first
// emit_trade_state_changed, then emit_trade_closure_update. Arguments are
// borrowed until the task ends: await it where it is made.

// "trade_state_changed", then the analytics events (emit_analytics_update).
// When the first cannot be sent, answers its error and sends nothing more.
runtime::Task<runtime::Status> emit_trade_state_changed(const EventEmitter& events, const std::string& trade_id,
                                               const std::string& mint, const std::string& old_status,
                                               const std::string& new_status, std::optional<double> pnl);

// "trade-closure-update", asking the front end to reset its paging of closed
// trades, then the trades update (emit_trades_update). When the notice cannot
// be sent, answers its error and the trades update does not run.
runtime::Task<runtime::Status> emit_trade_closure_update(const EventEmitter& events);

}  // namespace quorvel::events
