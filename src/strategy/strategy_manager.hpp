#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/trading_configuration.hpp"
#include "records/token_data.hpp"
#include "runtime/result.hpp"
#include "runtime/rwlock.hpp"
#include "runtime/task.hpp"
#include "strategy/buy_signal.hpp"
#include "strategy/trading_strategy.hpp"

namespace quorvel::strategy {

// The registered strategies and the name of the one that decides. Shared by
// the buy engine and every sell engine; each call may come from any task.
class StrategyManager {
 public:
  // `pool` may be null; the strategies then decide from the token records
  // alone (the Bollinger buy check over the cached candles, not the stored
  // trades).
  explicit StrategyManager(std::shared_ptr<const database::DatabasePool> pool = nullptr);

  // Replaces the registry with one strategy per known entry of the
  // configuration, in name order, and makes its active strategy the active
  // one. A strategy whose parameters fail validation fails the whole load
  // and leaves the registry and the active name as they were.
  runtime::Task<runtime::Status> load_strategies(const config::TradingConfiguration& config);
  // Registers one more strategy after the loaded ones; a load replaces it.
  runtime::Task<void> add_strategy(std::unique_ptr<TradingStrategy> strategy);

  // The active strategy's buy decision; no buy when no strategy has its name.
  runtime::Task<runtime::Result<BuySignal>> check_buy_signal(const records::TokenData& token) const;
  // The active strategy's exit decision; no sell when no strategy has its name.
  runtime::Task<runtime::Result<SellSignal>> check_sell_signal(const records::TokenData& token,
                                                      const PositionState& position) const;

  runtime::Task<std::string> active_strategy() const;
  // The names of the registered strategies, in registry order.
  runtime::Task<std::vector<std::string>> strategy_names() const;

 private:
  using Strategies = std::vector<std::unique_ptr<TradingStrategy>>;

  // The name a stored active strategy is looked up by.
  runtime::Task<std::string> active_lookup_name() const;

  mutable runtime::AsyncRwLock<std::string> active_strategy_;
  mutable runtime::AsyncRwLock<Strategies> strategies_;
  std::shared_ptr<const database::DatabasePool> pool_;
};

}  // namespace quorvel::strategy
