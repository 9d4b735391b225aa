#pragma once

#include <memory>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::trading {

// Brings the process's open-trade cache in line with the stored open and
// partial trades: each one whose token is cached is entered at the token's
// cached price, and entries of trades no longer open are dropped. A trade
// whose token is not cached keeps its entry unchanged. Without a registered
// open-trade cache nothing is done; an unreadable trade list is answered.
runtime::Task<runtime::Status> follow_open_trades(const database::DatabasePool& pool);

// follow_open_trades at once and then every 300 s, skipping missed passes;
// a failed pass is logged and the next one tries again.
runtime::Task<void> open_trade_bridge_loop(std::shared_ptr<const database::DatabasePool> pool);

}  // namespace quorvel::trading
