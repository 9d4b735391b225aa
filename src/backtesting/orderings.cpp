#include "backtesting/orderings.hpp"

#include <cmath>

#include "backtesting/backtest_result.hpp"
#include "cache/token_data.hpp"
#include "database/raw_transaction.hpp"
#include "records/trade_record.hpp"
#include "strategy/scam_detection.hpp"

namespace quorvel::backtesting {
namespace {

bool greater_first(double a, double b) {
  if (std::isnan(b)) return !std::isnan(a);
  return a > b;
}

int status_rank(const std::string& status) {
  if (status == "open") return 1;
  if (status == "partial") return 2;
  return 3;
}

}  // namespace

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

bool tokens_by_score(const cache::TokenData& a, const cache::TokenData& b) {
  return greater_first(a.comprehensive_score, b.comprehensive_score);
}
bool tokens_by_total_volume(const cache::TokenData& a, const cache::TokenData& b) {
  return greater_first(a.total_volume, b.total_volume);
}
bool tokens_by_last_transaction(const cache::TokenData& a, const cache::TokenData& b) {
  return a.last_transaction > b.last_transaction;
}

bool trades_by_status_and_date(const modules::TradeRecord& a, const modules::TradeRecord& b) {
  const int ra = status_rank(a.status);
  const int rb = status_rank(b.status);
  if (ra != rb) return ra < rb;
  // Every status of the last rank by its close, so that a status other than
  // "closed" there ("stemps") keeps the order consistent.
  if (ra == 3) return a.closeDate.value_or(0) > b.closeDate.value_or(0);
  return a.openDate > b.openDate;
}

// The stored time: `timestamp_ms` is a copy the listings fill for display,
// which records built elsewhere leave 0.
bool TransactionsByTime::operator()(const database::RawTransaction& a, const database::RawTransaction& b) const {
  return a.timestamp < b.timestamp;
}
bool ScamTradesByTime::operator()(const strategy::ScamCheckTransaction& a,
                                  const strategy::ScamCheckTransaction& b) const {
  return a.timestamp < b.timestamp;
}

bool times_ascending(std::int64_t a, std::int64_t b) { return a < b; }
bool balances_descending(double a, double b) { return greater_first(a, b); }

Result<ResultOrdering> result_ordering_for(const std::string& name) {
  if (name == "pnl") return &results_by_total_pnl;
  if (name == "sharpe") return &results_by_sharpe_ratio;
  if (name == "win_rate") return &results_by_win_rate;
  if (name == "profit_factor") return &results_by_profit_factor;
  return Error{"Unknown sort metric: " + name};
}

TokenOrdering radar_ordering_for(const std::optional<std::string>& sort_by) {
  if (sort_by == "total_volume") return &tokens_by_total_volume;
  if (sort_by == "last_transaction") return &tokens_by_last_transaction;
  return &tokens_by_score;
}

}  // namespace quorvel::backtesting
