// The application: builds every subsystem at start-up, fills the seams the lower folders declare and stops them in
// order.

#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "config/config.hpp"
#include "database/rugpulls_database.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/mutex.hpp"
#include "runtime/result.hpp"
#include "runtime/rwlock.hpp"
#include "runtime/task.hpp"
#include "stream/stream_client.hpp"

namespace quorvel::database {
class Database;
class DatabasePool;
}
namespace quorvel::wallet {
class BalanceService;
}
namespace quorvel::cache {
class SolPriceSource;
}

namespace quorvel::app {

// The long-lived components that start-up builds once. Published behind its
// own asynchronous lock in GLOBAL_APP; readers reach the fields under it.
struct App {
  config::AppConfig config;
  // Taken out by the second stage, which hands it to the reconnect loop.
  std::optional<stream::WebSocketClient> websocket_client;
  // The same pool that set_database_pool published.
  std::shared_ptr<database::DatabasePool> db_pool;
  // A second, direct connection to quorvel.db.
  std::shared_ptr<runtime::AsyncMutex<database::Database>> database;
  // The rug-pull archive, rugpulls.db.
  database::RugPullsDatabase rug_pulls_db;
  // True when the settings' default trading mode was exactly "real".
  std::shared_ptr<runtime::AsyncRwLock<bool>> real_trading;
  // The SOL/USD price cell that the price stream keeps up to date.
  std::shared_ptr<const cache::SolPriceSource> sol_price;
  // Null only when even the emergency start failed; the second stage may
  // replace it.
  std::shared_ptr<wallet::BalanceService> balance_service;
  // Made by the second stage; nothing sends on it: the stream never calls its
  // notify callback.
  std::optional<runtime::Broadcast<std::monostate>::Sender> notify_tx;

  // The first start-up stage, reporting its steps to the splash window as
  // "initial-loading-state-change" while an application handle exists. The
  // pool is published as soon as it exists and stays published when a later
  // step fails. Fails without the rug-pull archive.
  static runtime::Task<runtime::Result<App>> create();
};

}  // namespace quorvel::app
