/*
 * Registers the backtest commands and runs them on one shared optimizer state. init_optimizer puts
 * the global database pool into the state's slot, and the simulation, the count and both grid
 * searches answer an error until it has. Each of these keeps the slot locked until it ends, so
 * they run one at a time and another init waits for them. The CSV export works on the results it
 * is given and needs neither the slot nor the pool.
 */
#include "commands/backtest_commands.hpp"

#include <string>
#include <utility>
#include <vector>

#include "backtesting/grid_search.hpp"
#include "backtesting/replay_loader.hpp"
#include "backtesting/result_csv.hpp"
#include "backtesting/simulation_answer.hpp"
#include "cache/token_sources.hpp"
#include "commands/handler_frame.hpp"
#include "database/pool/global_pool.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"

namespace quorvel::commands {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::backtesting::commands"};

using State = std::shared_ptr<backtesting::OptimizerState>;

runtime::Task<runtime::Result<std::string>> init_optimizer(State state) {
  kLog.info("🎯 Initializing parameter optimizer...");
  std::optional<database::DatabasePool> pool = database::get_global_database_pool();
  // Returns before the slot is touched, so a failed init leaves a pool set earlier in place.
  if (!pool) co_return runtime::Error{"Database pool not available - ensure the app is initialized"};
  {
    // The braces let the lock go as soon as the pool is in. A second init simply replaces the
    // pool.
    auto slot = co_await state->slot->lock();
    *slot = std::move(pool);
  }
  co_return std::string("Optimizer initialized successfully");
}

runtime::Task<runtime::Result<nlohmann::json>> simulate_single_config(State state, config::StrategyConfig config) {
  kLog.info("🎮 Simulating single configuration...");
  // Kept through the load, which borrows the pool inside the slot, and on through the replay.
  auto slot = co_await state->slot->lock();
  if (!slot->has_value()) co_return runtime::Error{backtesting::kOptimizerNotInitialized};
  runtime::Result<backtesting::ReplayHistory> history = co_await backtesting::load_replay_transactions(**slot);
  if (!history.ok()) co_return runtime::Error{history.error()};
  kLog.info("📊 Loaded {} transactions", history->size());
  const double sol_usd_price = co_await cache::current_sol_usd_price();
  // Owns all it reads, as it runs outside this coroutine: the history is moved in, which spares a
  // copy, and the config is copied. The size must be logged before this line, while `history`
  // still holds the transactions.
  auto simulate = [history = std::move(history).value(), config, sol_usd_price] {
    return run_backtest_simulation(history, config, sol_usd_price);
  };
  // The replay is plain computation with no waits in it, so it goes through spawn_blocking and
  // leaves the coroutine's thread to other tasks.
  const backtesting::BacktestRun run = co_await runtime::spawn_blocking(std::move(simulate));
  nlohmann::json answer = simulation_answer(run);
  kLog.info("✅ Simulation complete: {} trades", run.result.total_trades);
  co_return answer;
}

runtime::Task<runtime::Result<std::uint64_t>> calculate_combinations(State state, backtesting::OptimizationParams params) {
  auto slot = co_await state->slot->lock();
  // The count comes from `params` alone, yet it asks for an initialized slot as the searches do,
  // and waits while one of them holds the lock.
  if (!slot->has_value()) co_return runtime::Error{backtesting::kOptimizerNotInitialized};
  co_return params.count_combinations();
}

// The log lines in which the two searches differ. Both callers pass literals, so the pointers stay
// valid across the waits.
struct RunLines {
  const char* start;
  const char* done;  // with the number of results
};

runtime::Task<runtime::Result<std::vector<backtesting::BacktestResult>>> optimize(State state, backtesting::OptimizationParams params, RunLines lines) {
  kLog.info("{}", lines.start);
  auto slot = co_await state->slot->lock();
  if (!slot->has_value()) co_return runtime::Error{backtesting::kOptimizerNotInitialized};
  // The lock is held for the whole search, because the search borrows the pool from the slot.
  runtime::Result<std::vector<backtesting::BacktestResult>> results = co_await run_grid_search(**slot, params);
  if (!results.ok()) co_return runtime::Error{results.error()};
  // The format is known only at run time, so a wrong placeholder in `done` would show here, after
  // the search, and not while compiling.
  kLog.info(fmt::runtime(lines.done), results->size());
  co_return results;
}

std::string export_results_csv(const backtesting::BacktestResultList& list) { return results_csv(list.results); }

}  // namespace

void add_backtest_commands(commands::Dispatcher& dispatcher, State state) {
  using commands::arg;
  // Each handler keeps its own share of the state and hands another to the task it starts, so the
  // state outlives a task still running.
  dispatcher.add("init_optimizer", commands::command([state] { return init_optimizer(state); }));
  dispatcher.add("simulate_single_config",
                 commands::command([state](backtesting::StrategyConfig config) { return simulate_single_config(state, config); },
                              arg<backtesting::StrategyConfig>("config")));
  dispatcher.add("calculate_combinations",
                 commands::command([state](backtesting::OptimizationParams params) { return calculate_combinations(state, params); },
                              arg<backtesting::OptimizationParams>("params")));
  dispatcher.add("run_optimization", commands::command(
                                         [state](backtesting::OptimizationParams params) {
                                           return optimize(state, params,
                                                           {"🚀 Starting optimization with custom parameters...",
                                                            "✅ Optimization complete - {} results"});
                                         },
                                         arg<backtesting::OptimizationParams>("params")));
  dispatcher.add("run_quick_optimization", commands::command([state] {
                   // Takes no arguments: the grid comes from quick_optimization_params, and the
                   // rest is the path of run_optimization.
                   return optimize(state, backtesting::quick_optimization_params(),
                                   {"⚡ Starting quick optimization...", "✅ Quick optimization complete - {} results"});
                 }));
  dispatcher.add("export_results_csv", commands::command(export_results_csv, arg<backtesting::BacktestResultList>("results")));
}

}  // namespace quorvel::commands
