#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "events/event_emitter.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::trading {

// What a sale needs of its engine: the trade, the pool and the front end
// (none in a run without one: its events are then skipped).
struct SaleContext {
  std::string trade_id;
  std::shared_ptr<const database::DatabasePool> pool;
  std::shared_ptr<const events::EventEmitter> events;
};

// A close that failed because the pool's worker was not there to answer; the
// next tick tries again.
inline bool is_worker_issue(std::string_view error) {
  for (std::string_view text : {"Database operation cancelled", "Database pool disconnected", "worker may have stopped"}) {
    if (error.find(text) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace quorvel::trading
