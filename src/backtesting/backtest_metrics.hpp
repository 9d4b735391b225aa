#pragma once

#include <cstdint>
#include <vector>

#include "backtesting/backtest_result.hpp"

namespace quorvel::backtesting {

// One simulated trade as the simulator keeps it: its token by position in
// the grouped history.
struct TradeOutcome {
  std::uint32_t token = 0;
  const char* exit_reason = "";
  std::int64_t entry_time = 0;
  double entry_price = 0.0;
  std::int64_t exit_time = 0;
  double exit_price = 0.0;
  double pnl_pct = 0.0;
  double pnl_sol = 0.0;
};

// The counts and figures of a backtest, gathered trade by trade in the
// order of the trades, keeping of each trade only its percentage (the
// spread about the mean needs the mean first).
class TradeFigures {
 public:
  void add(const TradeOutcome& trade);
  // Sets the counts and figures of `result`; all zero without trades.
  void fill(BacktestResult& result) const;
  // Back to no trades, keeping the room it had.
  void clear();

 private:
  std::uint64_t winning_ = 0;
  std::uint64_t losing_ = 0;
  double total_ = 0.0;
  double gains_ = 0.0;
  double losses_ = 0.0;
  double largest_win_ = 0.0;
  double largest_loss_ = 0.0;
  double running_ = 0.0;
  double peak_ = 0.0;
  double drawdown_ = 0.0;
  double pct_sum_ = 0.0;
  __int128 hold_sum_ = 0;  // wide, so that no time stamps overflow it
  std::vector<double> pnl_pct_;
};

}  // namespace quorvel::backtesting
