#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cache/candle.hpp"
#include "cache/token_data.hpp"
#include "indicators/indicator_set.hpp"
#include "modules/event_emitter.hpp"
#include "runtime/mutex.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "strategy/config.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::strategy {

class PriceBus;
class StrategyManager;

// Everything one automatic buy is handed by the buy criteria.
struct BuyInputs {
  std::shared_ptr<const modules::EventEmitter> events;  // the application handle's
  // What the active strategy decided on, when it computed them.
  std::optional<std::vector<cache::Candle>> strategy_candles;
  std::optional<indicators::IndicatorSet> strategy_indicators;
  cache::TokenData token;
  std::shared_ptr<const database::DatabasePool> db_pool;
  // The buy engine's last loaded configuration: the fallback when the
  // configuration cache fails.
  std::shared_ptr<runtime::AsyncMutex<TradingConfiguration>> trading_config;
  std::shared_ptr<const PriceBus> price_bus;
  std::shared_ptr<const StrategyManager> strategy_manager;
};

// The trade's take-profit mode: "disabled" when the active strategy (or,
// when it has no entry, the first one of the map) sets "ignore_take_profit"
// to true or to "true" in any case; otherwise the global mode. Prints the
// decision.
std::string decide_take_profit_mode(const TradingConfiguration& config);

// One automatic buy of a token that passed the buy criteria: the trade is
// assembled with its take-profit steps and entry snapshot, bought, stored,
// announced, and handed to a sell engine of its own. Skips (configuration
// lock missed, wallet locked) succeed without a trade; a refused store or a
// sell engine that does not start fail with their error.
runtime::Task<Status> execute_buy(BuyInputs inputs);

}  // namespace quorvel::strategy
