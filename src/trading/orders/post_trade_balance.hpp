#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::trading {

// The chain needs a moment to show the swap in the balance.
inline constexpr std::chrono::milliseconds kPostTradeBalanceDelay{500};

// After a real trade: reads the wallet's SOL balance over RPC, stores it as
// the real starting balance, has the balance manager recalculate its
// snapshot and tells the front end ("balance-should-refresh"). A failed
// fetch or store ends it before the snapshot and the event.
runtime::Task<runtime::Status> refresh_balance_after_trade(std::shared_ptr<database::DatabasePool> pool,
                                                  std::string public_key);

}  // namespace quorvel::trading
