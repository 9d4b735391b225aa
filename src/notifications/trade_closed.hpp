#pragma once

#include <cstdint>
#include <string>

namespace quorvel::notifications {

// A trade's P&L in percent of its amount; 0 when the amount is not above 0.
inline double pnl_percent_of(double pnl_sol, double amount_sol) {
  return amount_sol > 0.0 ? pnl_sol / amount_sol * 100.0 : 0.0;
}

// One closed trade as the trade-closed message shows it. Amounts and prices
// are SOL.
struct TradeClosedNotification {
  std::string trade_id;
  std::string token_symbol;
  std::string token_name;
  std::string mint;
  std::string close_reason;  // "Unknown" when the trade has none
  std::string strategy;      // "Unknown" when the trade has none
  std::string mode;
  double buy_price = 0.0;
  double sell_price = 0.0;  // 0 when the trade has none
  double amount_sol = 0.0;
  double sol_received = 0.0;  // amount plus P&L
  double pnl_sol = 0.0;
  double pnl_percent = 0.0;  // 0 when the amount is not above 0
  std::int64_t duration_minutes = 0;
  double total_fees_sol = 0.0;
};

// Statistics over the closed trades of one mode; all zeros without any.
struct GlobalTradingStats {
  std::uint64_t total_trades = 0;
  std::uint64_t winning_trades = 0;
  std::uint64_t losing_trades = 0;  // a P&L of exactly 0 counts as losing
  double win_rate = 0.0;            // percent
  double total_pnl_sol = 0.0;
  double total_pnl_usd = 0.0;
  double avg_pnl_sol = 0.0;
  double best_trade_pnl = 0.0;
  double best_trade_pct = 0.0;
  double worst_trade_pnl = 0.0;
  double worst_trade_pct = 0.0;
  double total_fees_sol = 0.0;
  double current_balance_sol = 0.0;  // 0 when the snapshot cannot be had

  bool operator==(const GlobalTradingStats&) const = default;
};

}  // namespace quorvel::notifications
