#pragma once

#include "events/event_emitter.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::events {

// After trades were closed, updated or cleared: the trade counts as
// "trades-stats-update" and a fresh balance snapshot as
// "realtime-balance-update"; the whole trade list as "trades-update" when the
// open trades cannot be read; a "trades-update" notice saying why when nothing
// can be read. Always succeeds. The emitter is borrowed until the task ends.
runtime::Task<runtime::Status> emit_trades_update(const EventEmitter& events);

}  // namespace quorvel::events
