#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel::stats {

// The advisor prompt for the trading data handed to the AI service: the
// memecoin analysis form for an object with "trades", the summary form for
// anything else. Missing or mistyped members take their defaults.
std::string build_ai_advice_prompt(const nlohmann::json& data);

// One block per strategy configuration, in list order.
std::vector<std::string> format_strategy_configs_text(const std::vector<nlohmann::json>& strategies);

// One line per trade, in list order.
std::vector<std::string> format_trade_line(const std::vector<nlohmann::json>& trades);

struct StrategyResults {
  std::uint64_t trades = 0;
  std::uint64_t wins = 0;
  double profit = 0.0;  // SOL
};

using StrategyResultsMap = std::map<std::string, StrategyResults>;

// One line per strategy, in name order.
std::vector<std::string> format_strategy_stats_lines(const StrategyResultsMap& results);

}  // namespace quorvel::stats
