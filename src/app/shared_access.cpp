/*
 * Lets commands borrow handles from the published application object with short, bounded lock
 * waits, so that a busy application yields an empty result and not a stalled command. The pool
 * getter is a thin layer over the pool and price getter, while the balance service getter retries,
 * since the service may appear later than the object that holds it.
 */
#include "app_access/shared_access.hpp"

#include <chrono>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "log/log.hpp"
#include "runtime/time.hpp"

namespace quorvel::app_access {
namespace {

using namespace std::chrono_literals;

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

constexpr auto kPoolLockWait = 100ms;
constexpr auto kServiceLockWait = 200ms;
constexpr auto kAttemptPause = 50ms;
constexpr int kServiceAttempts = 3;

// Why one attempt gave no service; it selects the warning, and None ends the retries.
enum class Miss { None, NoApp, LockTimeout, NoService };

}  // namespace

runtime::Task<std::optional<PoolAndPriceHandles>> get_pool_and_price_handles() {
  const std::optional<app_access::SharedApp> published = app_access::get_global_app();
  if (!published) co_return std::nullopt;
  auto guard = co_await (*published)->lock_for(kPoolLockWait);
  // A missing application and a lock timeout look the same to the caller: both give nullopt.
  if (!guard) co_return std::nullopt;
  co_return PoolAndPriceHandles{(*guard)->db_pool, (*guard)->sol_price};
}

runtime::Task<std::shared_ptr<database::DatabasePool>> get_database_pool() {
  const std::optional<PoolAndPriceHandles> handles = co_await get_pool_and_price_handles();
  if (!handles) co_return nullptr;
  co_return handles->pool;
}

runtime::Task<std::shared_ptr<wallet::BalanceService>> get_balance_service_with_retry() {
  for (int attempt = 1; attempt <= kServiceAttempts; ++attempt) {
    std::shared_ptr<wallet::BalanceService> service;
    // Starts as NoApp, so the value is already right when the block below is skipped.
    Miss miss = Miss::NoApp;
    if (const std::optional<app_access::SharedApp> published = app_access::get_global_app()) {
      // The guard ends with this block, so the lock is free again during the logging and the
      // pause.
      auto guard = co_await (*published)->lock_for(kServiceLockWait);
      if (!guard) {
        miss = Miss::LockTimeout;
      } else {
        service = (*guard)->balance_service;
        miss = service ? Miss::None : Miss::NoService;
      }
    }
    switch (miss) {
      case Miss::None: co_return service;
      case Miss::NoApp: kLog.warn("⚠️ App not available on attempt {}", attempt); break;
      case Miss::LockTimeout: kLog.warn("⚠️ App lock timeout on attempt {}", attempt); break;
      case Miss::NoService: kLog.warn("⚠️ Balance service not initialized in app state (attempt {})", attempt); break;
    }
    // No pause follows the last attempt. With the lock held throughout, the waits add up to 3 x
    // 200 ms plus 2 x 50 ms, about 700 ms; with no application, only the two pauses remain, about
    // 100 ms.
    if (attempt < kServiceAttempts) co_await runtime::sleep_for(kAttemptPause);
  }
  kLog.error("🚨 Balance service completely unavailable after {} attempts", kServiceAttempts);
  co_return nullptr;
}

}  // namespace quorvel::app_access
