/*
 * Hands out parts of the published application object, so that callers need not deal with its lock
 * themselves. The coroutines fetch the shared object, answer with an empty result when there is
 * none, and otherwise read the field under the lock.
 */
#include "app_access/published_app.hpp"

#include <SQLiteCpp/Database.h>

#include "app/app.hpp"
#include "app_access/global_app.hpp"

namespace quorvel::app_access {

bool app_published() { return get_global_app().has_value(); }

runtime::Task<PublishedPool> published_pool(std::optional<runtime::Clock::duration> limit) {
  const std::optional<SharedApp> app = get_global_app();
  if (!app) co_return PublishedPool{};
  // Without a limit the wait is unbounded, so LockTimeout can come only from the timed path below.
  if (!limit) {
    auto guard = co_await (*app)->lock();
    co_return PublishedPool{AppReach::Held, guard->db_pool};
  }
  auto guard = co_await (*app)->lock_for(*limit);
  if (!guard) co_return PublishedPool{AppReach::LockTimeout, nullptr};
  co_return PublishedPool{AppReach::Held, (*guard)->db_pool};
}

runtime::Task<bool> with_published_pool(PoolUse use) {
  const std::optional<SharedApp> app = get_global_app();
  if (!app) co_return false;
  auto guard = co_await (*app)->lock();
  // The guard lives across this await, so other users of the application lock wait until the
  // callback has finished.
  co_await use(guard->db_pool);
  co_return true;
}

runtime::Task<std::optional<database::RugPullsDatabase>> published_rug_pulls_db() {
  const std::optional<SharedApp> app = get_global_app();
  if (!app) co_return std::nullopt;
  auto guard = co_await (*app)->lock();
  co_return guard->rug_pulls_db;
}

}  // namespace quorvel::app_access
