#include "backtesting/grid_walk.hpp"

#include <algorithm>
#include <utility>

#include "backtesting/simulator.hpp"
#include "runtime/blocking.hpp"
#include "runtime/join.hpp"

namespace quorvel::backtesting {

GridWalk::GridWalk(const ReplayHistory& history, GridAxes axes, double sol_usd_price,
                   runtime::Clock::time_point start, Report on_progress)
    : groups_(history),
      axes_(std::move(axes)),
      sol_usd_price_(sol_usd_price),
      on_progress_(std::move(on_progress)),
      total_(axes_.combinations()),
      results_(total_),
      filed_(total_, false),
      tally_(total_, start) {}

void GridWalk::work() {
  Simulator simulator(groups_, sol_usd_price_);
  std::vector<StrategyConfig> configs;
  while (!stopped_.load(std::memory_order_relaxed)) {
    const std::uint64_t first = next_.fetch_add(kPointsAPass, std::memory_order_relaxed);
    if (first >= total_) return;
    configs.clear();
    for (std::uint64_t place = first; place < std::min(first + kPointsAPass, total_); ++place) {
      configs.push_back(axes_.point(place));
    }
    std::optional<std::vector<BacktestResult>> results = simulator.results(configs, stopped_);
    if (!results) return;
    file(first, std::move(results).value());
  }
}

void GridWalk::file(std::uint64_t first, std::vector<BacktestResult> results) {
  const std::lock_guard lock(mutex_);
  for (std::size_t k = 0; k < results.size(); ++k) {
    results_[first + k] = std::move(results[k]);
    filed_[first + k] = true;
  }
  for (; counted_ < total_ && filed_[counted_]; ++counted_) {
    if (auto report = tally_.count(results_[counted_])) on_progress_(*report);
  }
}

std::vector<BacktestResult> GridWalk::take_results() {
  const std::lock_guard lock(mutex_);
  results_.resize(counted_);
  return std::move(results_);
}

runtime::Task<std::vector<BacktestResult>> walk_on_workers(std::shared_ptr<GridWalk> walk, unsigned workers) {
  // A cancelled caller unwinds through here and stops the walk; the
  // workers own it with it until they end.
  struct StopOnLeaving {
    GridWalk& walk;
    ~StopOnLeaving() { walk.stop(); }
  } const stop_on_leaving{*walk};
  const std::uint64_t count = std::min<std::uint64_t>(std::max(workers, 1u), walk->passes());
  std::vector<runtime::Task<void>> jobs;
  jobs.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) jobs.push_back(runtime::spawn_blocking([walk] { walk->work(); }));
  co_await runtime::join_all(std::move(jobs));
  co_return walk->take_results();
}

}  // namespace quorvel::backtesting
