#include "backtesting/grid_search.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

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

constexpr double kNoBestPnl = std::numeric_limits<double>::lowest();

double seconds_since(runtime::Clock::time_point start) {
  return std::chrono::duration<double>(runtime::Clock::now() - start).count();
}

// The best so far, by total profit: a later equal total does not replace it.
struct Best {
  std::optional<StrategyConfig> config;
  double pnl = kNoBestPnl;
  double win_rate = 0.0;

  void offer(const BacktestResult& result) {
    if (!(result.total_pnl > pnl)) return;
    config = result.config;
    pnl = result.total_pnl;
    win_rate = result.win_rate;
  }
};

}  // namespace

std::vector<BacktestResult> walk_grid(const ReplayHistory& history, const GridAxes& axes, double sol_usd_price,
                                      runtime::Clock::time_point start,
                                      const std::function<void(const OptimizationProgress&)>& on_progress) {
  const std::uint64_t total = axes.combinations();
  const ReplayGroups groups(history);
  Simulator simulator(groups, sol_usd_price);
  std::vector<BacktestResult> results;
  results.reserve(total);
  Best best;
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
                  best.offer(results.back());
                  const std::uint64_t completed = results.size();
                  if (completed % kProgressEvery != 0) continue;
                  const double elapsed = seconds_since(start);
                  on_progress(OptimizationProgress{
                      total, completed, static_cast<double>(completed) / static_cast<double>(total) * 100.0,
                      best.config, best.pnl, best.win_rate, elapsed,
                      static_cast<double>(total - completed) / (static_cast<double>(completed) / elapsed)});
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

runtime::Task<Result<std::vector<BacktestResult>>> run_grid_search(const database::DatabasePool& pool,
                                                                   OptimizationParams params) {
  kLog.info("🚀 Starting parameter optimization...");
  const runtime::Clock::time_point start = runtime::Clock::now();
  Result<GridAxes> axes = grid_axes(params);
  if (!axes.ok()) co_return Error{axes.error()};
  kLog.info("📊 Total combinations to test: {}", axes->combinations());

  Result<ReplayHistory> history = co_await load_replay_transactions(pool);
  if (!history.ok()) co_return Error{history.error()};
  kLog.info("📈 Loaded {} historical transactions", history->size());
  const double sol_usd_price = co_await cache::current_sol_usd_price();

  const auto report = [](const OptimizationProgress& progress) {
    // A failed emission does not stop the run.
    if (const auto emitter = modules::get_event_emitter()) {
      (void)emitter->emit("optimization-progress", modules::JsonText{utils::json::to_text(progress)});
    }
  };
  // The closure owns what the walk reads (the history goes with it once the
  // walk is done), so a cancelled command leaves it nothing dangling.
  auto walk = [history = std::move(history).value(), grid = std::move(axes).value(), sol_usd_price, start, report] {
    return walk_grid(history, grid, sol_usd_price, start, report);
  };
  std::vector<BacktestResult> results = co_await runtime::spawn_blocking(std::move(walk));

  Best best;
  for (const BacktestResult& r : results) best.offer(r);
  kLog.info("✅ Optimization complete in {:.2f}s", seconds_since(start));
  // An empty grid has no best: its figures read 0.
  kLog.info("🏆 Best config found - P&L: {:.4f} SOL, Win Rate: {:.1f}%", best.config ? best.pnl : 0.0, best.win_rate);
  std::stable_sort(results.begin(), results.end(), results_by_total_pnl);
  co_return results;
}

}  // namespace quorvel::backtesting
