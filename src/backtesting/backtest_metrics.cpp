#include "backtesting/backtest_metrics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quorvel::backtesting {

void TradeFigures::add(const TradeOutcome& t) {
  if (t.pnl_sol > 0.0) {
    ++winning_;
    gains_ += t.pnl_sol;
    largest_win_ = std::max(largest_win_, t.pnl_sol);
  } else if (t.pnl_sol <= 0.0) {
    ++losing_;
    const double loss = std::abs(t.pnl_sol);
    losses_ += loss;
    largest_loss_ = std::max(largest_loss_, loss);
  }
  total_ += t.pnl_sol;
  running_ += t.pnl_sol;
  peak_ = std::max(peak_, running_);
  drawdown_ = std::max(drawdown_, peak_ - running_);
  pct_sum_ += t.pnl_pct;
  hold_sum_ += static_cast<__int128>(t.exit_time) - t.entry_time;
  pnl_pct_.push_back(t.pnl_pct);
}

void TradeFigures::clear() {
  std::vector<double> room = std::move(pnl_pct_);
  room.clear();
  *this = TradeFigures{};
  pnl_pct_ = std::move(room);
}

void TradeFigures::fill(BacktestResult& r) const {
  const std::size_t n = pnl_pct_.size();
  r.total_trades = n;
  if (n == 0) return;

  const double count = static_cast<double>(n);
  const double mean_pct = pct_sum_ / count;
  double squares = 0.0;
  for (const double pct : pnl_pct_) squares += (pct - mean_pct) * (pct - mean_pct);
  const double variance = squares / count;

  r.winning_trades = winning_;
  r.losing_trades = losing_;
  r.win_rate = static_cast<double>(winning_) / count * 100.0;
  r.total_pnl = total_;
  r.average_pnl = total_ / count;
  r.max_drawdown = drawdown_;
  r.sharpe_ratio = variance > 0.0 ? mean_pct / std::sqrt(variance) : 0.0;
  r.profit_factor = losses_ > 0.0 ? gains_ / losses_ : 0.0;
  r.average_win = winning_ > 0 ? gains_ / static_cast<double>(winning_) : 0.0;
  r.average_loss = losing_ > 0 ? losses_ / static_cast<double>(losing_) : 0.0;
  r.largest_win = largest_win_;
  r.largest_loss = largest_loss_;
  // The hold times' mean, truncated toward zero.
  const __int128 mean_hold = hold_sum_ / static_cast<__int128>(n);
  r.average_hold_time_ms = static_cast<std::int64_t>(std::clamp<__int128>(
      mean_hold, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()));
}

}  // namespace quorvel::backtesting
