#include "backtesting/grid_progress.hpp"

#include <chrono>

namespace quorvel::backtesting {

void BestResult::offer(const BacktestResult& result) {
  if (!(result.total_pnl > pnl)) return;
  config = result.config;
  pnl = result.total_pnl;
  win_rate = result.win_rate;
}

std::optional<OptimizationProgress> WalkTally::count(const BacktestResult& result) {
  best_.offer(result);
  ++completed_;
  if (completed_ % kProgressEvery != 0) return std::nullopt;
  const double elapsed = std::chrono::duration<double>(runtime::Clock::now() - start_).count();
  const auto total = static_cast<double>(total_);
  const auto completed = static_cast<double>(completed_);
  return OptimizationProgress{total_,      completed_, completed / total * 100.0,
                              best_.config, best_.pnl, best_.win_rate,
                              elapsed,      static_cast<double>(total_ - completed_) / (completed / elapsed)};
}

}  // namespace quorvel::backtesting
