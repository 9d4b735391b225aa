#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "backtesting/backtest_result.hpp"
#include "runtime/clock.hpp"

namespace quorvel::backtesting {

// Progress goes out after every this many points, never in between.
inline constexpr std::uint64_t kProgressEvery = 100;

// The best result so far, by total profit: a later equal total does not
// replace it, nor does a total that is not a number.
struct BestResult {
  std::optional<config::StrategyConfig> config;
  double pnl = std::numeric_limits<double>::lowest();
  double win_rate = 0.0;

  void offer(const BacktestResult& result);
};

// The figures of a walk over `total` points as its results are counted in
// walk order: the best so far, and a report after every kProgressEvery
// results, its times counted from `start`.
class WalkTally {
 public:
  WalkTally(std::uint64_t total, runtime::Clock::time_point start) : total_(total), start_(start) {}

  // Counts the next result; the report when the count reaches a multiple of kProgressEvery.
  std::optional<OptimizationProgress> count(const BacktestResult& result);

 private:
  std::uint64_t total_;
  runtime::Clock::time_point start_;
  std::uint64_t completed_ = 0;
  BestResult best_;
};

}  // namespace quorvel::backtesting
