#pragma once

#include "trading/sell/sell_engine_registry.hpp"
#include "trading/trading_system.hpp"

namespace quorvel::trading {

// The registry of a shared trading system, taken under its lock. A system
// that has stopped refuses: the engine is told to stop there and then, so a
// registration that waited out a stop cannot leave an engine selling.
class TradingSystemRegistry final : public SellEngineRegistry {
 public:
  explicit TradingSystemRegistry(SharedTradingSystem system) : system_(std::move(system)) {}

  runtime::Task<std::optional<SellEngineHandle>> register_within(runtime::Clock::duration limit, std::string trade_id,
                                                                 SellEngineHandle handle) override;
  runtime::Task<void> register_sell_engine(std::string trade_id, SellEngineHandle handle) override;

 private:
  SharedTradingSystem system_;
};

}  // namespace quorvel::trading
