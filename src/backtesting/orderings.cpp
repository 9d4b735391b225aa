#include "backtesting/orderings.hpp"

#include "backtesting/backtest_result.hpp"
#include "utils/number_orderings.hpp"

namespace quorvel::backtesting {

using utils::greater_first;

bool results_by_total_pnl(const BacktestResult& a, const BacktestResult& b) {
  return greater_first(a.total_pnl, b.total_pnl);
}
bool results_by_win_rate(const BacktestResult& a, const BacktestResult& b) {
  return greater_first(a.win_rate, b.win_rate);
}
bool results_by_sharpe_ratio(const BacktestResult& a, const BacktestResult& b) {
  return greater_first(a.sharpe_ratio, b.sharpe_ratio);
}
bool results_by_profit_factor(const BacktestResult& a, const BacktestResult& b) {
  return greater_first(a.profit_factor, b.profit_factor);
}

runtime::Result<ResultOrdering> result_ordering_for(const std::string& name) {
  if (name == "pnl") return &results_by_total_pnl;
  if (name == "sharpe") return &results_by_sharpe_ratio;
  if (name == "win_rate") return &results_by_win_rate;
  if (name == "profit_factor") return &results_by_profit_factor;
  return runtime::Error{"Unknown sort metric: " + name};
}

}  // namespace quorvel::backtesting
