#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "modules/config.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/mutex.hpp"
#include "runtime/result.hpp"
#include "runtime/rwlock.hpp"
#include "runtime/task.hpp"
#include "websocket/stream_client.hpp"

namespace quorvel::database {
class Database;
}

namespace quorvel::app {

// The long-lived components that start-up builds once. Published behind its
// own asynchronous lock in GLOBAL_APP; readers reach the fields under it.
struct App {
  modules::AppConfig config;
  // Taken out by the second stage, which hands it to the reconnect loop.
  std::optional<websocket::WebSocketClient> websocket_client;
  // A second, direct connection to quorvel.db.
  std::shared_ptr<runtime::AsyncMutex<database::Database>> database;
  // True when the settings' default trading mode was exactly "real".
  std::shared_ptr<runtime::AsyncRwLock<bool>> real_trading;
  // Set by the second stage; app_lock_callback_task sends on it.
  std::optional<runtime::Broadcast<std::monostate>::Sender> notify_tx;

  // The first start-up stage, reporting its steps to the splash window as
  // "initial-loading-state-change" while an application handle exists.
  static runtime::Task<Result<App>> create();
};

}  // namespace quorvel::app
