// Statistics and charts: portfolio figures, closed-trade lists, chart data and the AI analysis prompts.

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/trade_record.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::stats {

// The best or the worst trade of the portfolio statistics.
struct TradeSummary {
  std::string id;
  std::string symbol;
  double pnl = 0.0;
  double pnl_percent = 0.0;       // of the SOL invested
  double duration_minutes = 0.0;  // 0 while open
  std::string strategy;
  std::int64_t open_date = 0;
  std::optional<std::int64_t> close_date;
};

struct StrategyPerformance {
  std::string strategy_name;
  std::int64_t total_trades = 0;
  std::int64_t closed_trades = 0;
  std::int64_t wins = 0;
  std::int64_t losses = 0;
  double win_rate = 0.0;
  double total_pnl = 0.0;
  double average_pnl = 0.0;
  double best_trade_pnl = 0.0;
  double worst_trade_pnl = 0.0;
  double total_volume_sol = 0.0;
  double average_duration_minutes = 0.0;
};

// One point of the portfolio curve.
struct PortfolioPoint {
  std::int64_t timestamp = 0;
  double cumulative_pnl = 0.0;
  double portfolio_value = 0.0;
  std::int64_t trade_count = 0;
  std::string trade_id;
  std::string mint_address;
  std::optional<std::string> token_symbol;
  std::optional<std::string> token_name;
  std::optional<std::string> token_image;
  double trade_pnl = 0.0;
};

using StrategyPerformanceMap = std::unordered_map<std::string, StrategyPerformance>;

struct PortfolioStats {
  std::int64_t total_trades = 0;
  std::int64_t open_trades = 0;
  std::int64_t partial_trades = 0;
  std::int64_t closed_trades = 0;
  double total_realized_pnl = 0.0;
  double total_unrealized_pnl = 0.0;
  double total_pnl = 0.0;
  double current_balance_sol = 0.0;
  double initial_balance_sol = 0.0;
  double total_fees_sol = 0.0;
  double estimated_fees_sol = 0.0;
  std::int64_t wins = 0;
  std::int64_t losses = 0;
  double win_rate = 0.0;
  double profit_factor = 0.0;
  double max_drawdown = 0.0;  // percent
  double total_volume_sol = 0.0;
  double average_trade_duration_minutes = 0.0;
  double average_win_amount = 0.0;
  double average_loss_amount = 0.0;
  StrategyPerformanceMap strategy_performance;
  std::vector<PortfolioPoint> portfolio_evolution;
  std::optional<TradeSummary> best_trade;
  std::optional<TradeSummary> worst_trade;
  std::int64_t calculated_at = 0;
  std::int64_t trades_included = 0;

  // Compact text, members in declaration order.
  std::string to_json() const;
  // A JSON value: every object's members sorted by key.
  nlohmann::json serialize() const;
};

void write_json(utils::json::Writer& w, const TradeSummary& summary);
void write_json(utils::json::Writer& w, const StrategyPerformance& performance);
void write_json(utils::json::Writer& w, const PortfolioPoint& point);
void write_json(utils::json::Writer& w, const StrategyPerformanceMap& performance);
void write_json(utils::json::Writer& w, const PortfolioStats& stats);

using TradeRefs = std::vector<std::reference_wrapper<const records::TradeRecord>>;

TradeSummary map_stats_row(const records::TradeRecord& trade);

// The deepest fall from a running peak, in percent, of a capital plus each
// trade's pnl in closing order. The capital is the account's balance when
// one is given (above 0), else estimated from the first trades' stakes.
double calculate_max_drawdown(const TradeRefs& trades, double balance = 0.0);

// The mint of a "sim-{mint}-{time}" id, or all before the last "_"; else "".
std::string mint_from_trade_id(std::string_view trade_id);

}  // namespace quorvel::stats
