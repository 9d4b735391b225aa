#pragma once

#include <string>

#include "runtime/result.hpp"

// The orderings of backtest results. Each is a `before` predicate for a
// stable sort, so results it does not separate keep their input order; a
// figure that is not a number stands after every number.
namespace quorvel::backtesting {

struct BacktestResult;

bool results_by_total_pnl(const BacktestResult& a, const BacktestResult& b);
bool results_by_win_rate(const BacktestResult& a, const BacktestResult& b);
bool results_by_sharpe_ratio(const BacktestResult& a, const BacktestResult& b);
bool results_by_profit_factor(const BacktestResult& a, const BacktestResult& b);

using ResultOrdering = bool (*)(const BacktestResult&, const BacktestResult&);

// "pnl", "sharpe", "win_rate" or "profit_factor", exactly; any other name
// fails with "Unknown sort metric: {name}".
runtime::Result<ResultOrdering> result_ordering_for(const std::string& name);

}  // namespace quorvel::backtesting
