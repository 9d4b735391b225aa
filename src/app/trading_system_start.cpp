#include "app/trading_system_start.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "app/log.hpp"
#include "database/pool/database_pool.hpp"
#include "runtime/time.hpp"
#include "strategy/config_cache.hpp"
#include "strategy/trading_system.hpp"
#include "strategy/trading_system_registry.hpp"
#include "utils/console_line.hpp"

namespace quorvel::app {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::app"};
const logging::Logger kTradingLog{"quorvel_v2_lib::strategy::trading_system"};

using namespace std::chrono_literals;

constexpr auto kStartDelay = 2s;
constexpr auto kStartLockLimit = 200ms;

runtime::Task<strategy::TradingConfiguration> stored_or_default_configuration(const database::DatabasePool& pool) {
  Result<strategy::TradingConfiguration> loaded = co_await pool.load_trading_configuration();
  if (!loaded.ok()) {
    utils::print_console("⚠️ [APP-INIT] Failed to load config from DB ({}), using default", loaded.error());
    co_return strategy::default_strategy_configs();
  }
  utils::print_console("✅ [APP-INIT] Loaded trading config from database with active strategy: {}",
                       loaded->active_strategy);
  co_return std::move(loaded).value();
}

}  // namespace

runtime::Task<void> init_trading_system(shell::AppHandle app, std::shared_ptr<database::DatabasePool> pool) {
  co_await runtime::sleep_for(kStartDelay);
  strategy::TradingConfiguration config = co_await stored_or_default_configuration(*pool);
  auto shared_config = std::make_shared<runtime::AsyncMutex<strategy::TradingConfiguration>>(std::move(config));
  auto system = std::make_shared<runtime::AsyncMutex<strategy::TradingSystem>>(std::move(pool), shared_config);
  if (!strategy::TRADING_SYSTEM.set(system)) {
    kLog.error("Failed to initialize trading system: Trading system already initialized");
    co_return;
  }
  strategy::set_sell_engine_registry(std::make_shared<strategy::TradingSystemRegistry>(system));
  const Status started = co_await start_trading_system(std::move(app));
  if (!started.ok()) kLog.error("Failed to start trading system: {}", started.error());
}

runtime::Task<Status> start_trading_system(shell::AppHandle app) {
  const Status cached = co_await strategy::init_global_config_cache();
  if (!cached.ok()) {
    kTradingLog.warn(" [TRADING-SYSTEM] Failed to initialize config cache: {} - continuing with direct DB access",
                     cached.error());
  }
  const strategy::SharedTradingSystem* system = strategy::TRADING_SYSTEM.get();
  if (system == nullptr) co_return Status::failure("Trading system not initialized");
  std::optional<runtime::MutexGuard<strategy::TradingSystem>> held = co_await (*system)->lock_for(kStartLockLimit);
  if (!held) co_return Status::failure("Trading system start failed - lock timeout");
  co_return co_await (*held)->start(std::move(app));
}

runtime::Task<void> stop_trading_system() {
  const strategy::SharedTradingSystem* system = strategy::TRADING_SYSTEM.get();
  if (system == nullptr) co_return;
  runtime::MutexGuard<strategy::TradingSystem> held = co_await (*system)->lock();
  held->stop();
}

}  // namespace quorvel::app
