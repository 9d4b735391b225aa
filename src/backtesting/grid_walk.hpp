#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "backtesting/backtest_result.hpp"
#include "backtesting/grid_progress.hpp"
#include "backtesting/optimization_params.hpp"
#include "backtesting/replay_groups.hpp"
#include "backtesting/replay_history.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"

namespace quorvel::backtesting {

// Points a worker simulates in one pass over the history: enough to read
// each token's rows from memory once for many points, few enough that a
// walk of a few hundred points still keeps every core busy.
inline constexpr std::uint64_t kPointsAPass = 16;

// One grid walked by several workers at once. Each worker takes the next
// kPointsAPass points in walk order and simulates them with a simulator of
// its own over the one grouped history, which they only read; results are
// filed by their place, and whichever worker completes the run of results
// in walk order counts them and reports, one report at a time. So the
// results, the best so far and every report are those of a walk on one
// thread.
class GridWalk {
 public:
  using Report = std::function<void(const OptimizationProgress&)>;

  // Groups the history, which the walk does not need afterwards.
  GridWalk(const ReplayHistory& history, GridAxes axes, double sol_usd_price, runtime::Clock::time_point start,
           Report on_progress);

  std::uint64_t passes() const { return (total_ + kPointsAPass - 1) / kPointsAPass; }
  // Simulates points until none is left or the walk is stopped; any number
  // of threads may work at once.
  void work();
  // Every worker drops the points it is on and ends, within a token's
  // simulation of them.
  void stop() { stopped_.store(true, std::memory_order_relaxed); }
  // The results in walk order once every worker has ended: all of them, or
  // after a stop those before the first point left undone.
  std::vector<BacktestResult> take_results();

 private:
  void file(std::uint64_t first, std::vector<BacktestResult> results);

  const ReplayGroups groups_;
  const GridAxes axes_;
  const double sol_usd_price_;
  const Report on_progress_;
  const std::uint64_t total_;
  std::atomic<std::uint64_t> next_{0};
  std::atomic<bool> stopped_{false};

  std::mutex mutex_;  // guards what follows
  std::vector<BacktestResult> results_;  // by place
  std::vector<bool> filed_;
  std::uint64_t counted_ = 0;  // results counted in walk order
  WalkTally tally_;
};

// Walks `walk` on `workers` jobs of the blocking pool, no more than it has
// passes of points, and gives its results. Cancelling the caller stops
// every worker.
runtime::Task<std::vector<BacktestResult>> walk_on_workers(std::shared_ptr<GridWalk> walk, unsigned workers);

}  // namespace quorvel::backtesting
