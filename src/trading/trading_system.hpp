// The trading agent: the buy engine, the sell engines and the orders they place.

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "config/trading_configuration.hpp"
#include "runtime/mutex.hpp"
#include "runtime/result.hpp"
#include "runtime/spawn.hpp"
#include "runtime/task.hpp"
#include "shell/app_handle.hpp"
#include "strategy/price_bus.hpp"
#include "strategy/strategy_manager.hpp"
#include "trading/buy/global_buy_engine.hpp"
#include "trading/sell/individual_sell_engine.hpp"
#include "utils/cells.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::trading {

// Starts the sell engine of one stored trade, as IndividualSellEngine::create.
using SellEngineStarter = std::function<runtime::Task<runtime::Result<SellEngineHandle>>(
    std::shared_ptr<const events::EventEmitter> events, std::string trade_id,
    IndividualSellEngine::Pool db_pool, IndividualSellEngine::Bus price_bus,
    IndividualSellEngine::Strategies strategy_manager)>;

// The hub the engines hang from: the strategies, the price bus, the buy
// engine and a sell engine per open trade. Shared behind an asynchronous
// lock (TRADING_SYSTEM); every member but the constructor expects the caller
// to hold it.
class TradingSystem {
 public:
  using Registry = std::map<std::string, SellEngineHandle>;

  // Starts nothing.
  TradingSystem(std::shared_ptr<const database::DatabasePool> db_pool,
                std::shared_ptr<runtime::AsyncMutex<config::TradingConfiguration>> config,
                SellEngineStarter start_sell_engine = IndividualSellEngine::create);
  ~TradingSystem();
  TradingSystem(const TradingSystem&) = delete;
  TradingSystem& operator=(const TradingSystem&) = delete;

  // Starts the open-trade cache bridge, settles the real swaps left
  // unsettled (and keeps settling them in the background), loads the
  // strategies and starts a
  // new buy engine (kept in place of the old one, whose worker then ends),
  // then, whatever came of the buying side, starts a sell engine for every
  // open or partial trade that has no running one and listens to the token
  // updates, once per system. The first error (strategies, buy engine, open
  // trade list) is answered; an engine that does not start is logged and
  // skipped. A stopped system starts nothing.
  runtime::Task<runtime::Status> start(shell::AppHandle app);
  // Ends the buy engine, every kept sell engine, the bridge and the
  // listener, for good: from then on a start or a registration is refused.
  void stop();

  // Keeps the engine under the trade id; an engine kept there before loses
  // its stop sender and so ends. A stopped system keeps nothing: the engine
  // is told to stop and the call fails.
  runtime::Status register_sell_engine(std::string trade_id, SellEngineHandle handle);
  // Starts an engine for each open or partial trade without a running one,
  // as start does; answers the open-trade list's error. A system not
  // started yet, or stopped, starts nothing. Here and in every pass, a
  // trade whose buy is still starting its engine (sell_engine_starting) is
  // left to that buy.
  runtime::Task<runtime::Status> restore_missing_sell_engines();
  // Tells the engines of closed or deleted trades to stop and drops the
  // entries of engines that ended. A trade that cannot be read is logged and
  // its entry kept; the pass goes on. Once started, it also starts an engine
  // for each open trade found without a running one in two passes in a row
  // (a buy registers its engine in between) and answers the open-trade
  // list's error.
  runtime::Task<runtime::Status> cleanup_finished_sell_engines();
  // Takes the stored configuration (the built-in one when it cannot be
  // read) into the shared configuration, then the strategies, then the buy
  // engine. The configuration's lock is waited for at most 100 ms; a step
  // that fails ends the reload, keeping what the steps before it changed.
  runtime::Task<runtime::Status> reload_configuration();

  // One "individual-token-update" payload: the cached record of its "mint"
  // published on the bus. A payload without a text mint, or a mint the
  // cache lacks, publishes nothing.
  static runtime::Task<void> on_individual_token_update(std::shared_ptr<strategy::PriceBus> bus, std::string payload);

  const std::shared_ptr<runtime::AsyncMutex<config::TradingConfiguration>>& config() const { return config_; }
  const std::shared_ptr<strategy::StrategyManager>& strategy_manager() const { return strategy_manager_; }
  const std::shared_ptr<strategy::PriceBus>& price_bus() const { return price_bus_; }
  const std::optional<GlobalBuyEngine>& buy_engine() const { return buy_engine_; }
  const Registry& sell_engines() const { return sell_engines_; }
  bool stopped() const { return stopped_; }

 private:
  struct Listener {
    shell::AppHandle app;
    shell::ListenerId id;
  };

  enum class Restore { Now, WhenUnwatchedTwice };

  runtime::Task<void> settle_unsettled_swaps();
  runtime::Task<runtime::Status> start_buying(const shell::AppHandle& app);
  runtime::Task<runtime::Status> restore_sell_engines(Restore when);
  bool has_running_sell_engine(const std::string& trade_id) const;
  void listen_to_token_updates(const shell::AppHandle& app);

  std::shared_ptr<const database::DatabasePool> db_pool_;
  std::shared_ptr<runtime::AsyncMutex<config::TradingConfiguration>> config_;
  std::shared_ptr<strategy::StrategyManager> strategy_manager_;
  std::shared_ptr<strategy::PriceBus> price_bus_;
  SellEngineStarter start_sell_engine_;
  std::optional<GlobalBuyEngine> buy_engine_;
  Registry sell_engines_;
  std::shared_ptr<const events::EventEmitter> events_;  // the front end, once started
  std::set<std::string> unwatched_;                       // open trades without an engine at the last pass
  std::optional<runtime::JoinHandle<void>> cache_bridge_;
  std::optional<runtime::JoinHandle<void>> settling_;  // the passes over unsettled swaps
  std::optional<Listener> listener_;
  bool stopped_ = false;
};

using SharedTradingSystem = std::shared_ptr<runtime::AsyncMutex<TradingSystem>>;

// The process's trading system: set once, by the start-up task, and never
// replaced. It outlives the runtime, so the engines' task handles are never
// released after the runtime has gone.
extern utils::OnceCell<SharedTradingSystem>& TRADING_SYSTEM;

// reload_configuration of a shared system, whose own lock (held by a start
// while it restores engines) is waited for at most 100 ms too.
runtime::Task<runtime::Status> reload_trading_configuration(const SharedTradingSystem& system);

}  // namespace quorvel::trading
