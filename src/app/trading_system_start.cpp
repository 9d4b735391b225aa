/*
 * Creates, publishes, starts and stops the process's one trading system. Start-up loads the
 * configuration, builds the system around it, publishes it in a global cell, registers it for sell
 * engines and starts it under its lock. The exit gate decides between a start-up still under way
 * and a close request, whichever takes its mutex first. Starting and stopping read the system back
 * from the global cell, so they act on the published one.
 */
#include "app/trading_system_start.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "runtime/time.hpp"
#include "strategy/config_cache.hpp"
#include "trading/trading_system.hpp"
#include "trading/trading_system_registry.hpp"
#include "utils/console_line.hpp"

namespace quorvel::app {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::app"};
const logging::Logger kTradingLog{"quorvel_v2_lib::strategy::trading_system"};

using namespace std::chrono_literals;

constexpr auto kStartDelay = 2s;
constexpr auto kStartLockLimit = 200ms;
constexpr const char* kConfigErrorEvent = "trading-config-error";

// Set by the close request, read before publication under the same lock:
// either the stop finds the system published, or the system is never published.
struct ExitGate {
  std::mutex mutex;
  bool closing = false;
};

// A function-local static, so the gate exists from its first use, whether start-up or the close
// request gets there first.
ExitGate& exit_gate() {
  static ExitGate gate;
  return gate;
}

// Trading on settings the user did not choose must not go unnoticed: the
// fallback is logged and told to the front end.
void report_configuration_fallback(const shell::AppHandle& app, const std::string& error) {
  kLog.error("❌ [APP-INIT] Stored trading configuration unreadable, trading on the built-in one: {}", error);
  (void)app.emit(kConfigErrorEvent,
                 nlohmann::json{{"error", error},
                                {"message", "Stored trading configuration unreadable - using the built-in configuration"}});
}

// Takes its arguments by reference, which holds because the caller awaits it at once and keeps
// both alive in its own frame.
runtime::Task<config::TradingConfiguration> stored_or_default_configuration(const database::DatabasePool& pool,
                                                                             const shell::AppHandle& app) {
  runtime::Result<config::TradingConfiguration> loaded = co_await pool.load_trading_configuration();
  if (!loaded.ok()) {
    utils::print_console("⚠️ [APP-INIT] Failed to load config from DB ({}), using default", loaded.error());
    report_configuration_fallback(app, loaded.error());
    // A load error never reaches the caller: start-up goes on with the built-in configuration.
    co_return config::default_strategy_configs();
  }
  utils::print_console("✅ [APP-INIT] Loaded trading config from database with active strategy: {}",
                       loaded->active_strategy);
  co_return std::move(loaded).value();
}

bool publish_unless_closing(const trading::SharedTradingSystem& system) {
  // Checking the flag and filling the cell happen under one lock, so a close request cannot slip
  // in between.
  std::lock_guard lock(exit_gate().mutex);
  if (exit_gate().closing) {
    kLog.info("Trading system not started: the application is closing");
    return false;
  }
  // The cell accepts only one value. On a second run set returns false, the new system is dropped
  // and the first one stays in use.
  if (trading::TRADING_SYSTEM.set(system)) return true;
  kLog.error("Failed to initialize trading system: Trading system already initialized");
  return false;
}

const trading::SharedTradingSystem* close_and_take_published() {
  std::lock_guard lock(exit_gate().mutex);
  // Nothing here resets the flag, so a start-up still sleeping or loading will be turned away at
  // publication.
  exit_gate().closing = true;
  return trading::TRADING_SYSTEM.get();
}

}  // namespace

runtime::Task<void> init_trading_system(shell::AppHandle app, std::shared_ptr<database::DatabasePool> pool) {
  co_await runtime::sleep_for(kStartDelay);
  // The pool is borrowed here and moved into the system two steps later, so the load has to come
  // first.
  config::TradingConfiguration config = co_await stored_or_default_configuration(*pool, app);
  // The configuration sits behind its own mutex, apart from the mutex around the system built on
  // it.
  auto shared_config = std::make_shared<runtime::AsyncMutex<config::TradingConfiguration>>(std::move(config));
  auto system = std::make_shared<runtime::AsyncMutex<trading::TradingSystem>>(std::move(pool), shared_config);
  if (!publish_unless_closing(system)) co_return;
  // Registered only after publication succeeded, so a refused system never replaces the registry
  // of the running one.
  trading::set_sell_engine_registry(std::make_shared<trading::TradingSystemRegistry>(system));
  const runtime::Status started = co_await start_trading_system(std::move(app));
  // A failed start does not take the system back out of the cell, so stop_trading_system still
  // finds it.
  if (!started.ok()) kLog.error("Failed to start trading system: {}", started.error());
}

runtime::Task<runtime::Status> start_trading_system(shell::AppHandle app) {
  const runtime::Status cached = co_await strategy::init_global_config_cache();
  // The cache is an aid and not a condition: on failure the start goes on with a warning.
  if (!cached.ok()) {
    kTradingLog.warn(" [TRADING-SYSTEM] Failed to initialize config cache: {} - continuing with direct DB access",
                     cached.error());
  }
  const trading::SharedTradingSystem* system = trading::TRADING_SYSTEM.get();
  if (system == nullptr) co_return runtime::Status::failure("Trading system not initialized");
  std::optional<runtime::MutexGuard<trading::TradingSystem>> held = co_await (*system)->lock_for(kStartLockLimit);
  // A timeout is returned as a failure without another try; init_trading_system logs it.
  if (!held) co_return runtime::Status::failure("Trading system start failed - lock timeout");
  // The guard is held until start has finished, so a stop arriving meanwhile waits for the lock
  // and then runs after it.
  co_return co_await (*held)->start(std::move(app));
}

runtime::Task<void> stop_trading_system() {
  const trading::SharedTradingSystem* system = close_and_take_published();
  // Nothing was published, and with the gate now closed nothing will be, so there is nothing to
  // stop.
  if (system == nullptr) co_return;
  // Waits without a limit, unlike the start, because giving up here would leave a published system
  // unstopped.
  runtime::MutexGuard<trading::TradingSystem> held = co_await (*system)->lock();
  held->stop();
}

}  // namespace quorvel::app
