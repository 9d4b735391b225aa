/*
 * Sets up the buy engine's shared state and launches its worker. The constructor creates the
 * running flag and strategy parameters behind their own locks; start sets the flag, loads the
 * configuration, subscribes the known tokens and only then spawns the worker with shared pointers
 * to the same state. Because reload_config overwrites the configuration in place under its lock,
 * the worker sees new values on its next pass without a restart.
 */
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "database/pool/database_pool.hpp"
#include "events/events_app_emitter.hpp"
#include "events/token_subscription.hpp"
#include "log/log.hpp"
#include "strategy/config_cache.hpp"
#include "trading/buy/global_buy_engine.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::global_buy_engine"};

constexpr auto kRunningLockLimit = std::chrono::milliseconds(200);
constexpr auto kConfigLockLimit = std::chrono::seconds(1);

config::StrategyParameters default_strategy_parameters() {
  config::StrategyParameters parameters;
  parameters.entry_threshold = 60.0;
  // An empty JSON object, where a default-constructed json value would be null.
  parameters.custom_params = nlohmann::json::object();
  return parameters;
}

}  // namespace

GlobalBuyEngine::GlobalBuyEngine(std::shared_ptr<const database::DatabasePool> pool,
                                 std::shared_ptr<runtime::AsyncMutex<config::TradingConfiguration>> config,
                                 std::shared_ptr<const strategy::PriceBus> bus, std::shared_ptr<const strategy::StrategyManager> manager)
    : db_pool(std::move(pool)),
      trading_config(std::move(config)),
      price_bus(std::move(bus)),
      strategy_manager(std::move(manager)),
      is_running(std::make_shared<runtime::AsyncMutex<bool>>(false)),
      strategy_params(std::make_shared<runtime::AsyncMutex<config::StrategyParameters>>(default_strategy_parameters())) {}

runtime::Task<runtime::Status> GlobalBuyEngine::start(shell::AppHandle app) {
  {
    // The guard lives in its own block so the flag is unlocked before the slower awaits that
    // follow.
    std::optional<runtime::MutexGuard<bool>> running = co_await is_running->lock_for(kRunningLockLimit);
    if (!running) {
      kLog.error("Global Buy Engine start lock timeout");
      co_return runtime::Status::failure("Failed to start Global Buy Engine - lock timeout");
    }
    **running = true;
  }
  app_handle = app;

  const runtime::Status reloaded = co_await reload_config();
  if (!reloaded.ok()) co_return reloaded;

  // An unreadable list is only warned about: the engine still starts, with no token subscribed
  // here.
  runtime::Result<std::vector<std::string>> mints = co_await db_pool->list_metadata_mints();
  if (!mints.ok()) {
    kLog.warn("Failed to get metadata tokens: {}", mints.error());
    mints = std::vector<std::string>{};
  }
  // The result is dropped on purpose, so one failed subscription does not keep the remaining
  // tokens from theirs.
  for (const std::string& mint : *mints) (void)co_await events::subscribe_token_v2(mint);

  // Subscribing before the spawn lets updates published in between queue up for the worker.
  strategy::PriceBus::Receiver price_rx = price_bus->subscribe();
  auto [stop_tx, stop_rx] = BuyEngineStop::make();
  shutdown_tx = std::move(stop_tx);
  BuyEngineHandles handles;
  handles.events = std::make_shared<events::AppHandleEmitter>(std::move(app));
  handles.db_pool = db_pool;
  handles.trading_config = trading_config;
  handles.price_bus = price_bus;
  handles.strategy_params = strategy_params;
  handles.strategy_manager = strategy_manager;
  // The worker owns its inputs, and their shared pointers keep the pool, configuration and bus
  // alive while it runs.
  worker_handle = runtime::spawn(run_buy_worker(BuyWorkerInputs{
      .handles = std::move(handles),
      .price_rx = std::move(price_rx),
      .stop_signal = std::move(stop_rx),
  }));
  co_return runtime::Status{};
}

runtime::Task<runtime::Status> GlobalBuyEngine::reload_config() {
  // Loaded before the lock is taken, so a slow load cannot hold up the worker, which gives up on
  // this same lock after 50 ms.
  runtime::Result<config::TradingConfiguration> loaded = co_await strategy::ConfigCache::get();
  if (!loaded.ok()) co_return runtime::Status::failure(loaded.error());
  std::optional<runtime::MutexGuard<config::TradingConfiguration>> kept = co_await trading_config->lock_for(kConfigLockLimit);
  if (!kept) {
    kLog.warn("[CONFIG] Global Buy Engine configuration reload lock timeout");
    co_return runtime::Status::failure("Configuration reload failed - lock timeout");
  }
  **kept = std::move(loaded).value();
  co_return runtime::Status{};
}

}  // namespace quorvel::trading
