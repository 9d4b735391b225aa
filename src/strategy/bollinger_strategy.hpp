#pragma once

#include <cstddef>

#include "strategy/buy_signal.hpp"
#include "strategy/configured_strategy.hpp"

namespace quorvel::strategy {

class BollingerStrategy final : public ConfiguredStrategy {
 public:
  static constexpr std::size_t kMinCandles = 20;

  explicit BollingerStrategy(StrategyParameters parameters) : ConfiguredStrategy(std::move(parameters)) {}

  std::string_view name() const override { return "bollinger"; }

  // The buy rule over the token's own candles. Once the indicators were
  // computed the answer carries them and the candles, whatever it decided.
  BuySignal should_buy_with_snapshot(const cache::TokenData& token) const;

  runtime::Task<Result<bool>> should_buy(const cache::TokenData& token,
                                         const database::DatabasePool* pool) const override;
  runtime::Task<Result<SellSignal>> should_sell(const cache::TokenData& token,
                                                const PositionState& position) const override;
  Status validate_config() const override;
};

}  // namespace quorvel::strategy
