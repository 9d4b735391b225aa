#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "backtesting/backtest_result.hpp"
#include "backtesting/grid_progress.hpp"
#include "backtesting/optimization_params.hpp"
#include "backtesting/replay_history.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::backtesting {

// Simulates every point of the grid on the calling thread, outermost axis
// first, over one history grouped once and valued at `sol_usd_price`;
// `on_progress` hears of every kProgressEvery points, its times counted from
// `start`. The results come in walk order. The plain walk that the walk on
// every core must equal.
std::vector<BacktestResult> walk_grid(const ReplayHistory& history, const GridAxes& axes, double sol_usd_price,
                                      runtime::Clock::time_point start,
                                      const std::function<void(const OptimizationProgress&)>& on_progress);

// Loads the history, walks the grid at the current SOL price on the blocking
// pool, a worker per core, with "optimization-progress" events, and
// answers every result, best total profit first (equal ones in walk order).
// The params' own refusal, or the loader's error.
runtime::Task<runtime::Result<std::vector<BacktestResult>>> run_grid_search(const database::DatabasePool& pool,
                                                                   OptimizationParams params);

}  // namespace quorvel::backtesting
