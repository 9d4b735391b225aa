#include "app/app.hpp"

#include <memory>
#include <string>
#include <utility>

#include "app/loading_progress.hpp"
#include "app/log.hpp"
#include "app/stream_wiring.hpp"
#include "cache/cache_services.hpp"
#include "cache/open_trade_cache.hpp"
#include "cache/pool_token_store.hpp"
#include "commands/radar/cache_sync.hpp"
#include "database/database.hpp"
#include "database/pool/follow_up_services.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/global_pool.hpp"
#include "runtime/blocking.hpp"

namespace quorvel::app {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::app"};

}  // namespace

runtime::Task<Result<App>> App::create() {
  App app;
  app.config = co_await runtime::spawn_blocking([] { return modules::AppConfig::load(); });

  report_loading_step("Creating database pool...");
  // Named first: g++ 12 mishandles a capturing lambda temporary inside a co_await.
  auto open_pool = [path = app.config.database_path] { return database::DatabasePool::create(path); };
  Result<database::DatabasePool> pool = co_await runtime::spawn_blocking(std::move(open_pool));
  if (!pool.ok()) co_return Result<App>::failure(pool.error());
  app.db_pool = std::make_shared<database::DatabasePool>(std::move(pool).value());
  database::set_database_pool(*app.db_pool);
  cache::set_pool_token_store_reads(std::make_shared<cache::PoolTokenStore>(*app.db_pool));
  cache::register_token_cache_reader();
  database::set_token_cache_sync(std::make_shared<commands::radar::RadarTokenCacheSync>());
  database::set_open_trade_cache(std::make_shared<cache::TradingCacheOpenTrades>());
  kLog.info("✅ [APP-INIT] Database pool stored globally - available for all components");

  auto open_direct = [path = app.config.database_path] { return database::Database::open(path); };
  Result<database::Database> direct = co_await runtime::spawn_blocking(std::move(open_direct));
  if (!direct.ok()) co_return Result<App>::failure(direct.error());
  app.database = std::make_shared<runtime::AsyncMutex<database::Database>>(std::move(direct).value());
  // The rug-pull archive database opens here once risk monitoring exists.

  report_loading_step("Initializing trading client...");
  app.real_trading = std::make_shared<runtime::AsyncRwLock<bool>>(app.config.default_trading_mode == "real");

  report_loading_step("Setting up WebSocket connections...");
  app.websocket_client = make_app_stream_client(app.config.websocket_url, *app.db_pool);
  // The balance service ("Initializing balance service...") and the SOL/USD
  // price source follow here once the wallet and balances exist.
  co_return std::move(app);
}

}  // namespace quorvel::app
