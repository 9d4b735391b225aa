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

// Sets the counts and figures of `result` from the trades, in their order;
// all zero without trades.
void fill_metrics(BacktestResult& result, const std::vector<TradeOutcome>& trades);

}  // namespace quorvel::backtesting
