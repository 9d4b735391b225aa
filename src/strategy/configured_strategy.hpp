#pragma once

#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/strategy_config.hpp"
#include "records/token_data.hpp"
#include "strategy/trading_strategy.hpp"

namespace quorvel::strategy {

// A strategy run by one entry of the trading configuration.
class ConfiguredStrategy : public TradingStrategy {
 public:
  const config::StrategyParameters& parameters() const { return parameters_; }
  double entry_threshold() const { return parameters_.entry_threshold; }
  const nlohmann::json& custom_params() const { return parameters_.custom_params; }

 protected:
  explicit ConfiguredStrategy(config::StrategyParameters parameters) : parameters_(std::move(parameters)) {}

  // A named number of the custom parameters, or `fallback`.
  double param(std::string_view key, double fallback) const;
  // The token's score reaches the entry threshold; equal passes.
  bool reaches_entry_threshold(const records::TokenData& token) const;

 private:
  config::StrategyParameters parameters_;
};

// A minimum of 0 or less asks nothing; otherwise the market cap must reach it.
bool meets_min_market_cap(const records::TokenData& token, double min_market_cap);

}  // namespace quorvel::strategy
