#pragma once

#include <memory>
#include <optional>

#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}
namespace quorvel::wallet {
class BalanceService;
}
namespace quorvel::cache {
class SolPriceSource;
}

// What the trade commands reach of the published application object, each
// with a short bound on the wait for its lock.
namespace quorvel::app_access {

// Copies of the App's pool and SOL/USD price handles, taken together under
// one hold of its lock.
struct PoolAndPriceHandles {
  std::shared_ptr<database::DatabasePool> pool;
  std::shared_ptr<const cache::SolPriceSource> sol_price;
};

// None at once without an App, and after 100 ms while another task holds the
// App's lock. Nothing is logged.
runtime::Task<std::optional<PoolAndPriceHandles>> get_pool_and_price_handles();
// The pool of get_pool_and_price_handles; null where that answers none.
runtime::Task<std::shared_ptr<database::DatabasePool>> get_database_pool();

// The App's balance service in up to three attempts 50 ms apart, each
// waiting at most 200 ms for the App's lock; a missed attempt logs a warning,
// the last failure an error. Null when all three missed.
runtime::Task<std::shared_ptr<wallet::BalanceService>> get_balance_service_with_retry();

}  // namespace quorvel::app_access
