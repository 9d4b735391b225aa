#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "config/strategy_config.hpp"
#include "config/trading_config.hpp"

namespace quorvel::config {

// A whole trading configuration, copied as one value.
struct TradingConfiguration {
  GlobalTradingConfig global_config;
  std::string active_strategy;
  std::unordered_map<std::string, StrategyParameters> strategies;

  bool operator==(const TradingConfiguration&) const = default;
};

// The active strategy's parameters; when it has none, those of the map's
// first entry (in its iteration order); null for an empty map.
const StrategyParameters* active_or_first_parameters(const TradingConfiguration& config);

// The built-in configuration: the default global configuration, the six
// strategies with their default parameters, "bollinger" active.
TradingConfiguration default_strategy_configs();

// Grades of the scam detection.
enum class SuspicionLevel { Clean, Low, Medium, High, Critical };

std::string_view to_string(SuspicionLevel level);

// The grade of a combined suspicion score from 0 to 100; a score on a
// boundary takes the higher grade.
SuspicionLevel suspicion_level_for_score(double score);

}  // namespace quorvel::config
