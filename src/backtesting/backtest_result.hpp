#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "backtesting/traded_tokens.hpp"
#include "config/strategy_config.hpp"
#include "runtime/result.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::backtesting {

using config::StrategyConfig;

// One backtest: the configuration tested and what it earned. Amounts in SOL.
struct BacktestResult {
  config::StrategyConfig config;
  std::uint64_t total_trades = 0;
  std::uint64_t winning_trades = 0;  // pnl_sol > 0
  std::uint64_t losing_trades = 0;   // pnl_sol <= 0
  double win_rate = 0.0;             // percent
  double total_pnl = 0.0;
  double average_pnl = 0.0;
  double max_drawdown = 0.0;
  double sharpe_ratio = 0.0;
  double profit_factor = 0.0;
  double average_win = 0.0;
  double average_loss = 0.0;  // positive
  double largest_win = 0.0;
  double largest_loss = 0.0;  // positive
  std::int64_t average_hold_time_ms = 0;
  TradedTokens tokens_traded;

  static runtime::Result<BacktestResult> from_value(const nlohmann::json& value);
  bool operator==(const BacktestResult&) const = default;
};

runtime::Status read_json(utils::json::Reader& r, BacktestResult& out);
void write_json(utils::json::Writer& w, const BacktestResult& result);

// A `results` argument: a list of BacktestResult in either form.
struct BacktestResultList {
  std::vector<BacktestResult> results;

  static runtime::Result<BacktestResultList> from_value(const nlohmann::json& value);
};

// One simulated trade: one entry, one exit, a 0.1 SOL position.
struct SimulatedTrade {
  std::string mint;
  std::string exit_reason;  // "take_profit", "stop_loss" or "manual"
  std::int64_t entry_time = 0;
  double entry_price = 0.0;
  std::int64_t exit_time = 0;
  double exit_price = 0.0;
  double pnl_pct = 0.0;
  double pnl_sol = 0.0;

  bool operator==(const SimulatedTrade&) const = default;
};

// The payload of "optimization-progress".
struct OptimizationProgress {
  std::uint64_t total_combinations = 0;
  std::uint64_t completed = 0;
  double progress_pct = 0.0;
  std::optional<config::StrategyConfig> best_config;
  double best_pnl = 0.0;
  double best_win_rate = 0.0;
  double elapsed_seconds = 0.0;
  double estimated_remaining_seconds = 0.0;

  bool operator==(const OptimizationProgress&) const = default;
};

void write_json(utils::json::Writer& w, const OptimizationProgress& progress);

}  // namespace quorvel::backtesting
