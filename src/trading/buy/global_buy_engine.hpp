#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/trading_configuration.hpp"
#include "events/event_emitter.hpp"
#include "indicators/candle.hpp"
#include "indicators/indicator_set.hpp"
#include "records/token_data.hpp"
#include "runtime/mutex.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/result.hpp"
#include "runtime/spawn.hpp"
#include "runtime/task.hpp"
#include "shell/app_handle.hpp"
#include "strategy/price_bus.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::strategy {
class StrategyManager;
}

namespace quorvel::trading {

// Everything one automatic buy is handed by the buy criteria.
struct BuyInputs {
  std::shared_ptr<const events::EventEmitter> events;  // the application handle's
  // What the active strategy decided on, when it computed them.
  std::optional<std::vector<indicators::Candle>> strategy_candles;
  std::optional<indicators::IndicatorSet> strategy_indicators;
  records::TokenData token;
  std::shared_ptr<const database::DatabasePool> db_pool;
  // The buy engine's last loaded configuration: the fallback when the
  // configuration cache fails.
  std::shared_ptr<runtime::AsyncMutex<config::TradingConfiguration>> trading_config;
  std::shared_ptr<const strategy::PriceBus> price_bus;
  std::shared_ptr<const strategy::StrategyManager> strategy_manager;
};

// The trade's take-profit mode: "disabled" when the active strategy (or,
// when it has no entry, the first one of the map) sets "ignore_take_profit"
// to true or to "true" in any case; otherwise the global mode. Prints the
// decision.
std::string decide_take_profit_mode(const config::TradingConfiguration& config);

// One automatic buy of a token that passed the buy criteria: the trade is
// assembled with its take-profit steps and entry snapshot, bought, stored,
// announced, and handed to a sell engine of its own. Skips (configuration
// lock missed, wallet locked) succeed without a trade; a refused store or a
// sell engine that does not start fail with their error.
runtime::Task<runtime::Status> execute_buy(BuyInputs inputs);

// What an approved token is handed to: execute_buy, or a stand-in of a test.
class BuyExecutor {
 public:
  virtual ~BuyExecutor() = default;
  virtual runtime::Task<runtime::Status> execute_buy(BuyInputs inputs) const = 0;
};

// The executor that runs execute_buy.
std::shared_ptr<const BuyExecutor> automatic_buy_executor();

// The engine's handles, as a buying pass hands them to each candidate.
struct BuyEngineHandles {
  std::shared_ptr<const events::EventEmitter> events;  // the application handle's
  std::shared_ptr<const database::DatabasePool> db_pool;
  std::shared_ptr<runtime::AsyncMutex<config::TradingConfiguration>> trading_config;
  std::shared_ptr<const strategy::PriceBus> price_bus;
  std::shared_ptr<runtime::AsyncMutex<config::StrategyParameters>> strategy_params;
  std::shared_ptr<const strategy::StrategyManager> strategy_manager;
  std::shared_ptr<const BuyExecutor> buyer = automatic_buy_executor();
};

using BuyEngineStop = runtime::OneShot<std::monostate>;

// What the buy worker is handed at the engine's start.
struct BuyWorkerInputs {
  BuyEngineHandles handles;  // handed unchanged to every pass
  strategy::PriceBus::Receiver price_rx;
  // A value or a dropped sender ends the worker.
  BuyEngineStop::Receiver stop_signal;
};

// The process's automatic buy engine: the trading system's handles, the
// engine's own shared cells and the worker it starts. The trading system
// creates a new one at each of its starts and keeps it while it runs.
struct GlobalBuyEngine {
  // Starts nothing.
  GlobalBuyEngine(std::shared_ptr<const database::DatabasePool> db_pool,
                  std::shared_ptr<runtime::AsyncMutex<config::TradingConfiguration>> trading_config,
                  std::shared_ptr<const strategy::PriceBus> price_bus, std::shared_ptr<const strategy::StrategyManager> strategy_manager);

  // Marks the engine running, loads the configuration and spawns the buy
  // worker. Fails when the running flag is not had within 200 ms or the
  // configuration cannot be reloaded.
  runtime::Task<runtime::Status> start(shell::AppHandle app_handle);
  // Replaces the kept configuration by the configuration cache's, whose
  // error is answered unchanged; nothing changes on a failure.
  runtime::Task<runtime::Status> reload_config();
  // Runs a buying pass for each price update when one is due: every update
  // in live mode, the first of each time window otherwise. Ends on the stop
  // signal or when the bus closes, after the pass under way.
  static runtime::Task<void> run_buy_worker(BuyWorkerInputs inputs);
  // One buying pass: the cached tokens of a score of at least 20, best
  // first, each through the cooldown gates to process_token. Ends at the end
  // of the list or at 10 open trades; a candidate's failure is logged and
  // the pass goes on, so it always succeeds.
  static runtime::Task<runtime::Status> process_tokens_by_priority(BuyEngineHandles handles);
  // Buys the token when it passes the buy criteria, the risk limits, the
  // rug-pattern gate and the balance gate, in this order. Refusals succeed;
  // only the strategy's error, an unreadable open-trade list and the buy's
  // own error fail.
  static runtime::Task<runtime::Status> process_token(records::TokenData token, BuyEngineHandles handles);

  std::optional<BuyEngineStop::Sender> shutdown_tx;
  std::optional<shell::AppHandle> app_handle;
  std::shared_ptr<const database::DatabasePool> db_pool;
  std::shared_ptr<runtime::AsyncMutex<config::TradingConfiguration>> trading_config;
  std::shared_ptr<const strategy::PriceBus> price_bus;
  std::shared_ptr<const strategy::StrategyManager> strategy_manager;
  std::shared_ptr<runtime::AsyncMutex<bool>> is_running;
  std::shared_ptr<runtime::AsyncMutex<config::StrategyParameters>> strategy_params;
  std::optional<runtime::JoinHandle<void>> worker_handle;
};

}  // namespace quorvel::trading
