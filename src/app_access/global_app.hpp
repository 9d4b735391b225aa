#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "runtime/mutex.hpp"
#include "runtime/task.hpp"

// What lower code reaches of the application object: declared here, defined
// in app/ beside the App.
namespace SQLite {
class Database;
}
namespace quorvel::database {
class DatabasePool;
}
namespace quorvel::balance_service {
class BalanceService;
}
namespace quorvel::cache {
class SolPriceSource;
}

namespace quorvel::app {

struct App;

// The published application object, guarded by its own asynchronous lock.
using SharedApp = std::shared_ptr<runtime::AsyncMutex<App>>;

// Records APP_INIT_TIME on the first call, then replaces the published object.
void set_global_app(SharedApp app);
// Withdraws the published object, as before the first publication.
void clear_global_app();
// None before the first publication.
std::optional<SharedApp> get_global_app();

// The published App's components, read under one attempt on its lock that
// does not wait: null without an App, while another holder has its lock, or
// (the balance service) when it has none.
std::shared_ptr<const cache::SolPriceSource> get_sol_price_source();
std::shared_ptr<balance_service::BalanceService> get_balance_service();

// Lower code reaches the published App only through these: the App's type
// stays in app/.
bool app_published();

enum class AppReach { Held, NoApp, LockTimeout };
struct PublishedPool {
  AppReach reach = AppReach::NoApp;
  std::shared_ptr<database::DatabasePool> pool;  // null when the App has none
};
// The published App's pool handle, copied once its lock is held; waiting for
// the lock at most `limit`, or as long as that takes without one.
runtime::Task<PublishedPool> published_pool(std::optional<runtime::Clock::duration> limit = std::nullopt);

// Runs `use` on the published App's pool handle while holding the App's lock
// until it ends. False, without running it, when no App is published.
using PoolUse = std::function<runtime::Task<void>(std::shared_ptr<database::DatabasePool>)>;
runtime::Task<bool> with_published_pool(PoolUse use);

// A copy of the published App's rug-pull archive handle; none without an App.
runtime::Task<std::optional<std::shared_ptr<runtime::AsyncMutex<SQLite::Database>>>> published_rug_pulls_db();

}  // namespace quorvel::app
