#pragma once

#include "events/event_emitter.hpp"
#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::events {

// Trade events. Their payloads are objects of their own, not the record's
// JSON form. Arguments are borrowed until the task ends: await it where it is
// made.

// "closed-trade" with the trade's final values, then the trade statistics
// (emit_trades_stats_update). A failed "closed-trade" is logged and the
// statistics still follow; always succeeds.
runtime::Task<runtime::Status> emit_closed_trade(const EventEmitter& events, const records::TradeRecord& trade);

// "new-trade" once a trade is opened and stored; a failure is logged only.
void emit_new_trade(const EventEmitter& events, const records::TradeRecord& trade);

// "trade-update" with a trade's current state; a failure is logged only.
runtime::Task<void> emit_trade_update(const EventEmitter& events, const records::TradeRecord& trade);

}  // namespace quorvel::events
