/*
 * Sends the two notices of a manual close and follows each with a wider refresh. Each coroutine
 * builds its payload, stamps it from the synced clock and sends it, and only then awaits the
 * refresh, whose status becomes its answer.
 */
#include "events/events_manual_close.hpp"

#include <fmt/format.h>

#include "events/events_stats.hpp"
#include "events/events_trades_update.hpp"
#include "events/events_values.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::events {

using nlohmann::json;

runtime::Task<runtime::Status> emit_trade_state_changed(const EventEmitter& events, const std::string& trade_id,
                                               const std::string& mint, const std::string& old_status,
                                               const std::string& new_status, std::optional<double> pnl) {
  // The "pnl" key is in the payload even when no figure was given.
  json payload{{"trade_id", trade_id},
               {"mint", mint},
               {"old_status", old_status},
               {"new_status", new_status},
               {"pnl", value_or_null(pnl)}};
  payload["timestamp"] = runtime::synced_now_ms();
  // Only a failure of this event gets the prefix; an analytics error is passed on unchanged, so
  // the text shows which stage failed.
  if (auto sent = emit_payload(events, "trade_state_changed", payload); !sent.ok()) {
    co_return runtime::Status::failure(fmt::format("Failed to emit trade state change: {}", sent.error()));
  }
  const runtime::Status analytics = co_await emit_analytics_update(events);
  co_return analytics;
}

runtime::Task<runtime::Status> emit_trade_closure_update(const EventEmitter& events) {
  json payload{{"event_type", "trade_closed"}};
  payload["timestamp"] = runtime::synced_now_ms();
  payload["action"] = "reset_closed_pagination";
  if (auto sent = emit_payload(events, "trade-closure-update", payload); !sent.ok()) {
    co_return runtime::Status::failure(fmt::format("Failed to emit trade closure update: {}", sent.error()));
  }
  // The notice has already gone out here, so an error from this step does not mean that the front
  // end was not told to reset its paging.
  const runtime::Status update = co_await emit_trades_update(events);
  co_return update;
}

}  // namespace quorvel::events
