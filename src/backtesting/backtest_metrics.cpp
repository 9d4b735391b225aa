#include "backtesting/backtest_metrics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel::backtesting {
namespace {

// The hold times' mean, truncated toward zero; summed wide so that no time
// stamps overflow it.
std::int64_t mean_hold_time(const std::vector<TradeOutcome>& trades) {
  __int128 sum = 0;
  for (const TradeOutcome& t : trades) sum += static_cast<__int128>(t.exit_time) - t.entry_time;
  const __int128 mean = sum / static_cast<__int128>(trades.size());
  return static_cast<std::int64_t>(std::clamp<__int128>(mean, std::numeric_limits<std::int64_t>::min(),
                                                        std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

void fill_metrics(BacktestResult& r, const std::vector<TradeOutcome>& trades) {
  const std::size_t n = trades.size();
  r.total_trades = n;
  if (n == 0) return;

  double total = 0.0, gains = 0.0, losses = 0.0, largest_win = 0.0, largest_loss = 0.0;
  double running = 0.0, peak = 0.0, drawdown = 0.0, pct_sum = 0.0;
  for (const TradeOutcome& t : trades) {
    if (t.pnl_sol > 0.0) {
      ++r.winning_trades;
      gains += t.pnl_sol;
      largest_win = std::max(largest_win, t.pnl_sol);
    } else if (t.pnl_sol <= 0.0) {
      ++r.losing_trades;
      const double loss = std::abs(t.pnl_sol);
      losses += loss;
      largest_loss = std::max(largest_loss, loss);
    }
    total += t.pnl_sol;
    running += t.pnl_sol;
    peak = std::max(peak, running);
    drawdown = std::max(drawdown, peak - running);
    pct_sum += t.pnl_pct;
  }
  const double count = static_cast<double>(n);
  const double mean_pct = pct_sum / count;
  double squares = 0.0;
  for (const TradeOutcome& t : trades) squares += (t.pnl_pct - mean_pct) * (t.pnl_pct - mean_pct);
  const double variance = squares / count;

  r.win_rate = static_cast<double>(r.winning_trades) / count * 100.0;
  r.total_pnl = total;
  r.average_pnl = total / count;
  r.max_drawdown = drawdown;
  r.sharpe_ratio = variance > 0.0 ? mean_pct / std::sqrt(variance) : 0.0;
  r.profit_factor = losses > 0.0 ? gains / losses : 0.0;
  r.average_win = r.winning_trades > 0 ? gains / static_cast<double>(r.winning_trades) : 0.0;
  r.average_loss = r.losing_trades > 0 ? losses / static_cast<double>(r.losing_trades) : 0.0;
  r.largest_win = largest_win;
  r.largest_loss = largest_loss;
  r.average_hold_time_ms = mean_hold_time(trades);
}

}  // namespace quorvel::backtesting
