#pragma once

#include <memory>

#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}
namespace quorvel::balance_service {
class BalanceService;
}

// What the trade commands reach of the published application object, each
// with a short bound on the wait for its lock.
namespace quorvel::modules::commands {

// A copy of the App's pool handle; null at once without an App, and after
// 100 ms while another task holds the App's lock. Nothing is logged.
runtime::Task<std::shared_ptr<database::DatabasePool>> get_database_pool();

// The App's balance service in up to three attempts 50 ms apart, each
// waiting at most 200 ms for the App's lock; a missed attempt logs a warning,
// the last failure an error. Null when all three missed.
runtime::Task<std::shared_ptr<balance_service::BalanceService>> get_balance_service_with_retry();

}  // namespace quorvel::modules::commands
