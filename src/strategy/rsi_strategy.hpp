/*
 * Declares a strategy that decides on a token's RSI value, with its thresholds looked up in the
 * parameters given to the base class.
 */
#pragma once

#include "strategy/configured_strategy.hpp"

namespace quorvel::strategy {

class RsiStrategy final : public ConfiguredStrategy {
 public:
  explicit RsiStrategy(config::StrategyParameters parameters) : ConfiguredStrategy(std::move(parameters)) {}

  std::string_view name() const override { return "rsi"; }
  runtime::Task<runtime::Result<bool>> should_buy(const records::TokenData& token,
                                         const database::DatabasePool* pool) const override;
  // Position is not consulted, so a token without an RSI value gives no signal.
  runtime::Task<runtime::Result<SellSignal>> should_sell(const records::TokenData& token,
                                                const PositionState& position) const override;
};

}  // namespace quorvel::strategy
