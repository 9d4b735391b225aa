#include "backtesting/grid_search.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "backtesting/grid_walk.hpp"
#include "backtesting/orderings.hpp"
#include "backtesting/replay_groups.hpp"
#include "backtesting/replay_loader.hpp"
#include "backtesting/simulator.hpp"
#include "cache/token_sources.hpp"
#include "events/event_emitter.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "runtime/clock.hpp"
#include "utils/json/convert.hpp"

namespace quorvel::backtesting {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::backtesting::optimizer"};

double seconds_since(runtime::Clock::time_point start) {
  return std::chrono::duration<double>(runtime::Clock::now() - start).count();
}

unsigned cores() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

std::vector<BacktestResult> walk_grid(const ReplayHistory& history, const GridAxes& axes, double sol_usd_price,
                                      runtime::Clock::time_point start,
                                      const std::function<void(const OptimizationProgress&)>& on_progress) {
  const ReplayGroups groups(history);
  Simulator simulator(groups, sol_usd_price);
  std::vector<BacktestResult> results;
  results.reserve(axes.combinations());
  WalkTally tally(axes.combinations(), start);
  StrategyConfig c;
  for (const double entry_score : axes.entry_score) {
    c.entry_score = entry_score;
    for (const std::uint32_t bundle_threshold : axes.bundle_threshold) {
      c.bundle_threshold = bundle_threshold;
      for (const std::int64_t bundle_timeframe_ms : axes.bundle_timeframe_ms) {
        c.bundle_timeframe_ms = bundle_timeframe_ms;
        for (const double take_profit : axes.take_profit_pct) {
          c.take_profit_pct = take_profit;
          for (const double stop_loss : axes.stop_loss_pct) {
            c.stop_loss_pct = stop_loss;
            for (const double min_liquidity : axes.min_liquidity_usd) {
              c.min_liquidity_usd = min_liquidity;
              for (const double min_volume : axes.min_volume_24h) {
                c.min_volume_24h = min_volume;
                for (const double min_ratio : axes.min_buy_sell_ratio) {
                  c.min_buy_sell_ratio = min_ratio;
                  results.push_back(simulator.result(c));
                  if (auto report = tally.count(results.back())) on_progress(*report);
                }
              }
            }
          }
        }
      }
    }
  }
  return results;
}

runtime::Task<runtime::Result<std::vector<BacktestResult>>> run_grid_search(const database::DatabasePool& pool,
                                                                   OptimizationParams params) {
  kLog.info("🚀 Starting parameter optimization...");
  const runtime::Clock::time_point start = runtime::Clock::now();
  runtime::Result<GridAxes> axes = grid_axes(params);
  if (!axes.ok()) co_return runtime::Error{axes.error()};
  kLog.info("📊 Total combinations to test: {}", axes->combinations());

  runtime::Result<ReplayHistory> history = co_await load_replay_transactions(pool);
  if (!history.ok()) co_return runtime::Error{history.error()};
  kLog.info("📈 Loaded {} historical transactions", history->size());
  const double sol_usd_price = co_await cache::current_sol_usd_price();

  const auto report = [](const OptimizationProgress& progress) {
    // A failed emission does not stop the run.
    if (const auto emitter = events::get_event_emitter()) {
      (void)emitter->emit("optimization-progress", events::JsonText{utils::json::to_text(progress)});
    }
  };
  // The history goes with the closure once it is grouped.
  auto group = [history = std::move(history).value(), grid = std::move(axes).value(), sol_usd_price, start, report] {
    return std::make_shared<GridWalk>(history, grid, sol_usd_price, start, report);
  };
  std::shared_ptr<GridWalk> walk = co_await runtime::spawn_blocking(std::move(group));
  std::vector<BacktestResult> results = co_await walk_on_workers(std::move(walk), cores());

  BestResult best;
  for (const BacktestResult& r : results) best.offer(r);
  kLog.info("✅ Optimization complete in {:.2f}s", seconds_since(start));
  // An empty grid has no best: its figures read 0.
  kLog.info("🏆 Best config found - P&L: {:.4f} SOL, Win Rate: {:.1f}%", best.config ? best.pnl : 0.0, best.win_rate);
  std::stable_sort(results.begin(), results.end(), results_by_total_pnl);
  co_return results;
}

}  // namespace quorvel::backtesting
