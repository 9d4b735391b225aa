/*
 * Builds the App object step by step, starting with the settings, because the database path, the
 * trading mode and the stream address are read from them. The database pool comes next, since the
 * token store, the stream client and the balance service are built on it. Opening files and
 * reading settings is handed to `spawn_blocking` and awaited. Along the way the code registers
 * process-wide services that other folders reach without holding the App. A failed pool, direct
 * connection or archive ends the build with an error.
 */
#include "app/app.hpp"

#include <memory>
#include <string>
#include <utility>

#include "app/balance_service_start.hpp"
#include "app/loading_progress.hpp"
#include "app/stream_wiring.hpp"
#include "app_access/app_handle_cell.hpp"
#include "cache/cache_reload.hpp"
#include "cache/cache_services.hpp"
#include "cache/open_trade_cache.hpp"
#include "cache/pool_token_store.hpp"
#include "database/database.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/follow_up_services.hpp"
#include "database/pool/global_pool.hpp"
#include "database/rugpulls_database.hpp"
#include "log/log.hpp"
#include "radar/cache_sync.hpp"
#include "radar/radar_push.hpp"
#include "runtime/blocking.hpp"
#include "stats/portfolio_calculation.hpp"
#include "strategy/trade_reads_feeding_books.hpp"
#include "trading/sell/close_notifier.hpp"
#include "utils/console_line.hpp"
#include "wallet/sol_usd_price.hpp"

namespace quorvel::app {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::app"};

}  // namespace

runtime::Task<runtime::Result<App>> App::create() {
  App app;
  app.config = co_await runtime::spawn_blocking([] { return config::AppConfig::load(); });

  report_loading_step("Creating database pool...");
  // Named first: no capturing lambda temporary inside a co_await.
  auto open_pool = [path = app.config.database_path] { return database::DatabasePool::create(path); };
  runtime::Result<database::DatabasePool> pool = co_await runtime::spawn_blocking(std::move(open_pool));
  // The error is checked before `value()` is moved out below; `app.db_pool` is therefore set on
  // every path that goes on.
  if (!pool.ok()) co_return runtime::Result<App>::failure(pool.error());
  app.db_pool = std::make_shared<database::DatabasePool>(std::move(pool).value());
  database::set_database_pool(*app.db_pool);
  // These registrations connect the lower folders to their implementations and need the pool from
  // the step above. The trade reads wrap the plain pool store, so reads made through this seam
  // pass through the wrapper first. The failure returns further down do not undo any of them.
  cache::set_pool_token_store_reads(
      std::make_shared<strategy::TradeReadsFeedingBooks>(std::make_shared<cache::PoolTokenStore>(*app.db_pool)));
  cache::register_token_cache_reader();
  database::set_token_cache_sync(std::make_shared<radar::RadarTokenCacheSync>());
  database::set_open_trade_cache(std::make_shared<cache::TradingCacheOpenTrades>());
  database::set_close_notifier(std::make_shared<trading::SellEngineCloseNotifier>());
  database::set_portfolio_statistics(std::make_shared<stats::PoolPortfolioStatistics>());
  cache::set_reload_push(radar::push_all_tokens_after_reload);
  kLog.info("✅ [APP-INIT] Database pool stored globally - available for all components");

  // The path is captured by value, so the closure owns its copy and does not refer to `app` while
  // it runs elsewhere.
  auto open_direct = [path = app.config.database_path] { return database::Database::open(path); };
  runtime::Result<database::Database> direct = co_await runtime::spawn_blocking(std::move(open_direct));
  if (!direct.ok()) co_return runtime::Result<App>::failure(direct.error());
  app.database = std::make_shared<runtime::AsyncMutex<database::Database>>(std::move(direct).value());

  utils::print_console_line("🔧 [APP-INIT] Initializing rug pulls database...");
  runtime::Result<database::RugPullsDatabase> archive = co_await runtime::spawn_blocking(&database::open_rugpulls_database);
  if (!archive.ok()) {
    utils::print_console_line("❌ [APP-INIT] Failed to initialize rug pulls database: " + archive.error());
    co_return runtime::Result<App>::failure("Rug pulls database initialization failed: " + archive.error());
  }
  utils::print_console_line("✅ [APP-INIT] Rug pulls database initialized successfully");
  app.rug_pulls_db = std::move(archive).value();
  kLog.info("✅ [APP-INIT] Rug pulls database initialized - permanent archive ready");

  report_loading_step("Initializing trading client...");
  // The comparison is exact and case-sensitive: "real" gives true, while "Real", an empty text or
  // any other mode gives false.
  app.real_trading = std::make_shared<runtime::AsyncRwLock<bool>>(app.config.default_trading_mode == "real");

  report_loading_step("Setting up WebSocket connections...");
  // The client is only made here. It waits in the App until `start_application_loops` moves it
  // into the reconnect loop.
  app.websocket_client = make_app_stream_client(app.config.websocket_url, *app.db_pool);

  // A null service does not fail the build, unlike the database steps. `initialize_app` tests for
  // it later and tries once more.
  report_loading_step("Initializing balance service...");
  // The service's events reach the pages through the handle of this run.
  app.balance_service =
      co_await init_balance_service(*app.db_pool, wallet::make_app_handle_slot(app_access::get_app_handle()));

  // One state object serves both the cache and the App, so both see the same price. The cache gets
  // its pointer first because the last line moves `price` away.
  std::shared_ptr<const wallet::SolUsdPriceState> price = wallet::init_sol_usd_price_state();
  cache::set_sol_price_source(price);
  app.sol_price = std::move(price);
  co_return std::move(app);
}

}  // namespace quorvel::app
