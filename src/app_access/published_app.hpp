#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "runtime/clock.hpp"
#include "runtime/mutex.hpp"
#include "runtime/task.hpp"

namespace SQLite {
class Database;
}
namespace quorvel::database {
class DatabasePool;
}

// The published App's handles for code below app/, which never sees the
// App's type or its lock.
namespace quorvel::app_access {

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

}  // namespace quorvel::app_access
