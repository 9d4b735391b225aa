#pragma once

#include <functional>
#include <memory>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "wallet/balance_service.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::app {

using SharedBalanceService = std::shared_ptr<wallet::BalanceService>;
// One attempt to start the service; BalanceService::create unless a test
// stands in its own.
using BalanceServiceStarter =
    std::function<runtime::Task<runtime::Result<SharedBalanceService>>(const database::DatabasePool&,
                                                              wallet::AppHandleSlot)>;

// Up to five starts, numbered from 1, each failure logged: after the first
// two the balance tables are repaired, after each of the first four it waits
// 100, 200, 400, 800 ms. After the fifth, the "default" wallet row is reset
// to 10 SOL in simulation and one last start is made. Null only when that
// fails too. Never fails.
runtime::Task<SharedBalanceService> init_balance_service(database::DatabasePool pool,
                                                         wallet::AppHandleSlot slot,
                                                         BalanceServiceStarter start = {});

}  // namespace quorvel::app
