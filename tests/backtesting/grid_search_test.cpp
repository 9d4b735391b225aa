/*
 * Tests the grid search from the inside out: the plain walk over a replay history, the same walk
 * shared among workers, and the whole search with its database rows, events and log lines. The
 * plain walk is the reference. Its results are compared with single simulations of the same
 * configs, and the walks on workers are then compared with it, reports included. Walks return
 * their results in grid order, and run_grid_search puts them best first while ties keep that
 * order. A clock that is held still makes the reported times exact.
 */
#include "backtesting/grid_search.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backtesting/grid_walk.hpp"
#include "backtesting/simulator.hpp"
#include "cache/token_sources.hpp"
#include "pool_fixture.hpp"
#include "replay_fixture.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"
#include "utils/json/convert.hpp"

namespace quorvel::backtesting {
namespace {

using testing::history_of;
using testing::Tx;

// A one-point grid with entry score 0, take profit 50 and stop loss 100. The tests mostly widen
// entry_score_max to set the number of points: 149 gives the scores 0 to 149, so 150 points.
OptimizationParams search_point() {
  return OptimizationParams{0, 0, 1, 100, 100, 1, 0, 0, 1, 50, 50, 1, 100, 100, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
}

// Runs the plain walk and returns its progress reports, while the results replace whatever
// *results held. The params must be valid, as the axes are taken with value().
std::vector<OptimizationProgress> walk_reports(const ReplayHistory& history, const OptimizationParams& params,
                                               runtime::Clock::time_point start, std::vector<BacktestResult>* results) {
  std::vector<OptimizationProgress> reports;
  *results = walk_grid(history, grid_axes(params).value(), cache::kDefaultSolUsdPrice, start,
                       [&](const OptimizationProgress& p) { reports.push_back(p); });
  return reports;
}

class WalkGridTest : public ::testing::Test {
 protected:
  // Declared before the runtime, so the clock is in place first and is destroyed last.
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
};

// Progress after every hundredth point only, timed from the run's start.
TEST_F(WalkGridTest, ProgressEveryHundredPoints) {
  const ReplayHistory empty;
  // The clock doesn't move during the test, so a start two seconds back makes the elapsed time
  // exactly 2.
  const auto start = runtime::Clock::now() - std::chrono::seconds(2);
  std::vector<BacktestResult> results;
  OptimizationParams p150 = search_point();
  p150.entry_score_max = 149;
  const std::vector<OptimizationProgress> reports = walk_reports(empty, p150, start, &results);
  EXPECT_EQ(results.size(), 150u);
  ASSERT_EQ(reports.size(), 1u);
  const OptimizationProgress& at100 = reports[0];
  EXPECT_EQ(at100.total_combinations, 150u);
  EXPECT_EQ(at100.completed, 100u);
  EXPECT_DOUBLE_EQ(at100.progress_pct, 100.0 * 100 / 150);
  EXPECT_EQ(at100.elapsed_seconds, 2.0);
  EXPECT_EQ(at100.estimated_remaining_seconds, 1.0);  // 50 points at 50 a second
  ASSERT_TRUE(at100.best_config.has_value());
  EXPECT_EQ(at100.best_config->entry_score, 0.0);  // every total is 0: the first stays best
  EXPECT_EQ(at100.best_pnl, 0.0);

  OptimizationParams p99 = search_point();
  // Scores 0 to 98 make 99 points, one short of the first report; the end of a walk sends none of
  // its own.
  p99.entry_score_max = 98;
  EXPECT_TRUE(walk_reports(empty, p99, start, &results).empty());
  EXPECT_EQ(results.size(), 99u);
}

// The payload's keys in their record order, null where there is no best yet.
TEST_F(WalkGridTest, ProgressPayloadForm) {
  const std::string text = utils::json::to_text(OptimizationProgress{8640, 100, 100.0 / 86.4, std::nullopt,
                                                                     std::numeric_limits<double>::lowest(), 0.0, 1.5,
                                                                     2.0});
  // ordered_json keeps the keys as they stand in the text. The default json type sorts them by
  // name, which would hide a wrong order.
  const auto parsed = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"total_combinations", "completed", "progress_pct", "best_config",
                                            "best_pnl", "best_win_rate", "elapsed_seconds",
                                            "estimated_remaining_seconds"}));
  EXPECT_TRUE(parsed["best_config"].is_null());
  EXPECT_EQ(parsed["best_pnl"].get<double>(), std::numeric_limits<double>::lowest());
}

// A history with bundles, scores, sells and a price of 0, random but fixed.
ReplayHistory generated_history() {
  // The engine's sequence is fixed by the standard, but the distribution's is not, so another
  // standard library may give other trades. Tests must therefore not rest on particular values.
  // Each call of unit(random) takes from the same sequence, so adding or moving one changes
  // everything after it.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Tx> txs;
  std::int64_t time = 0;
  for (int i = 0; i < 1500; ++i) {
    // Steps of 0 to 399 ms: times never go back, and neighbours may share one.
    time += static_cast<std::int64_t>(unit(random) * 400);
    Tx tx;
    tx.mint = "M" + std::to_string(static_cast<int>(unit(random) * 12));
    tx.trader = "w" + std::to_string(static_cast<int>(unit(random) * 40));
    // The second draw happens only when the first is 0.6 or more, which gives about 60% buys, 36%
    // sells and 4% creates.
    tx.type = unit(random) < 0.6 ? "buy" : (unit(random) < 0.9 ? "sell" : "create");
    tx.time = time;
    tx.price = unit(random) < 0.01 ? 0.0 : 0.5 + unit(random);
    if (unit(random) < 0.5) tx.score = unit(random) * 100;
    tx.market_cap_sol = 10 + unit(random) * 40;
    tx.sol_amount = unit(random) * 2;
    tx.v_sol = 25 + unit(random) * 30;
    txs.push_back(tx);
  }
  return history_of(txs);
}

// Simulates each point again on its own, from the config stored in its result, and wants the whole
// result equal. Whatever the walk shares between points must not show in the outcome.
TEST_F(WalkGridTest, EveryPointEqualsItsPlainSimulation) {
  const ReplayHistory history = generated_history();
  // Eight triples in axis order. Seven axes have three values and stop loss has two (10 and 30),
  // which makes 4,374 points.
  const OptimizationParams params{30, 70, 20, 2, 6, 2, 200, 1400, 600, 10, 50, 20, 10, 30, 20, 3000, 7000, 2000,
                                  0,  20, 10, 0, 2, 1};
  std::vector<BacktestResult> results;
  walk_reports(history, params, runtime::Clock::now(), &results);
  ASSERT_EQ(results.size(), 3u * 3 * 3 * 3 * 2 * 3 * 3 * 3);
  std::size_t with_trades = 0;
  for (const BacktestResult& r : results) {
    EXPECT_EQ(r, run_backtest_simulation(history, r.config, cache::kDefaultSolUsdPrice).result);
    with_trades += r.total_trades > 0;
  }
  EXPECT_GT(with_trades, results.size() / 4);  // the fixture trades at many points
}

// The committed history of new tokens, as the stream stores them.
ReplayHistory new_tokens_history() {
  // The variable must be set before the test runs: getenv gives null otherwise, and a std::string
  // can't be built from null.
  std::ifstream in(std::string(std::getenv("QUORVEL_TEST_SOURCE_DIR")) + "/fixtures/backtesting/new_tokens.jsonl");
  // An EXPECT, because ASSERT macros need a function that returns void. A missing file leaves the
  // history empty, and the caller's check for points with trades then fails as well.
  EXPECT_TRUE(in) << "fixture missing";
  ReplayHistory history;
  // One JSON object a line. at() throws on a missing key, so a row that lacks a field ends the
  // test instead of leaving a default behind.
  for (std::string line; std::getline(in, line);) {
    const auto row = nlohmann::json::parse(line);
    ReplayTransaction t;
    t.signature = row.at("signature");
    t.mint = row.at("mint");
    t.trader_public_key = row.at("trader_public_key");
    t.tx_type = row.at("tx_type");
    t.token_amount = row.at("token_amount");
    t.sol_amount = row.at("sol_amount");
    t.v_tokens_in_bonding_curve = row.at("v_tokens_in_bonding_curve");
    t.v_sol_in_bonding_curve = row.at("v_sol_in_bonding_curve");
    t.price = row.at("price");
    t.market_cap_sol = row.at("market_cap_sol");
    t.pool = row.at("pool");
    t.timestamp = row.at("timestamp");
    // A null score leaves the field unset, so a transaction without a score stays apart from one
    // that scored 0.
    if (row.at("comprehensive_score").is_number()) t.comprehensive_score = row.at("comprehensive_score");
    history.push_back(t);
  }
  return history;
}

// Take profit 20 and 40 both leave at 1.5 (+0.05 SOL); 60 waits for the last trade at 1.1.
ReplayHistory tied_history() {
  return history_of({{"A", "w1", "buy", 0}, {"A", "w2", "sell", 10, 1.5}, {"A", "w3", "sell", 20, 1.1}});
}

// 50 entry scores by the take profits 20, 40 and 60 make 150 points. The 20 and 40 points share
// the best total at each entry score, so 100 points tie for best.
OptimizationParams tied_params() {
  OptimizationParams params = search_point();
  params.entry_score_max = 49;
  params.take_profit_min = 20, params.take_profit_max = 60, params.take_profit_step = 20;
  return params;
}

struct Walk {
  std::vector<BacktestResult> results;
  std::vector<OptimizationProgress> reports;
};

// Runs the walk on a number of workers and blocks until it has all results. The callback writes to
// a local without a lock, so reports must come one at a time and none may come after block_on
// returns.
Walk walk_on(unsigned workers, const ReplayHistory& history, const OptimizationParams& params,
             runtime::Clock::time_point start) {
  Walk walk;
  auto grid = std::make_shared<GridWalk>(history, grid_axes(params).value(), cache::kDefaultSolUsdPrice, start,
                                         [&walk](const OptimizationProgress& p) { walk.reports.push_back(p); });
  walk.results = runtime::block_on(walk_on_workers(std::move(grid), workers));
  return walk;
}

// On any number of workers, the results, the best of equal totals and every
// report (the clock held still, so even their times) are the plain walk's.
TEST_F(WalkGridTest, EveryWorkerCountWalksAsThePlainWalk) {
  // The cases differ in what could upset a shared walk: real rows, many trades, equal totals that
  // tempt a later point to become best, and a single point with more workers than work.
  const struct Case {
    const char* name;
    ReplayHistory history;
    OptimizationParams params;
  } cases[] = {
      {"the committed new tokens over the quick grid", new_tokens_history(), quick_optimization_params()},
      {"a generated history", generated_history(),
       {30, 70, 20, 2, 6, 2, 200, 1400, 600, 10, 50, 20, 10, 30, 20, 3000, 7000, 2000, 0, 20, 10, 0, 2, 1}},
      {"ties for the best point", tied_history(), tied_params()},
      {"a grid of one point", generated_history(), search_point()},
  };
  const auto start = runtime::Clock::now() - std::chrono::seconds(2);
  for (const Case& c : cases) {
    Walk plain;
    // The plain walk runs once a case, and the runs on 1, 3 and 16 workers are held against it.
    plain.reports = walk_reports(c.history, c.params, start, &plain.results);
    std::size_t with_trades = 0;
    for (const BacktestResult& r : plain.results) with_trades += r.total_trades > 0;
    EXPECT_GT(with_trades, 0u) << c.name;  // the case shows something
    for (const unsigned workers : {1u, 3u, 16u}) {
      const Walk walk = walk_on(workers, c.history, c.params, start);
      ASSERT_EQ(walk.results.size(), plain.results.size()) << c.name << " on " << workers;
      for (std::size_t i = 0; i < plain.results.size(); ++i) {
        EXPECT_EQ(walk.results[i], plain.results[i]) << c.name << " on " << workers << ", point " << i;
      }
      // Equal reports also mean equal order and an equal best point at each hundred, however the
      // workers happened to finish.
      EXPECT_EQ(walk.reports, plain.reports) << c.name << " on " << workers;
    }
  }
}

// Cancelling the awaiting task stops the walk: no worker starts points
// after it but those it had taken, and the task's answer is the
// cancellation.
TEST_F(WalkGridTest, CancellingEndsEveryWorker) {
  quorvel::testing::LogCapture logs;
  // Simulated points are counted by their log line, which tells how far the workers got even after
  // the task has lost its results.
  const auto simulated = [&logs] { return logs.count("🎯 Simulating strategy"); };
  constexpr unsigned kWorkers = 4;
  OptimizationParams params = search_point();
  // The cancellation comes at the hundredth point, with 19,900 still to go, so a walk that went on
  // would show in the count.
  params.entry_score_max = 19'999;  // 20,000 points

  std::promise<void> spawned;
  std::future<void> spawned_future = spawned.get_future();
  std::promise<void> counted;
  // Optional because the callback refers to the handle before spawn() has returned one to put in
  // it.
  std::optional<runtime::JoinHandle<std::vector<BacktestResult>>> handle;
  // Written on a worker thread and read on the test's thread.
  std::atomic<std::size_t> simulated_at_stop = 0;
  const ReplayHistory history = generated_history();
  auto grid = std::make_shared<GridWalk>(history, grid_axes(params).value(), cache::kDefaultSolUsdPrice,
                                         runtime::Clock::now(), [&](const OptimizationProgress& p) {
                                           // Later reports may still come from points already
                                           // taken; they must not cancel or set the promise a
                                           // second time, which would throw.
                                           if (p.completed != kProgressEvery) return;
                                           // A worker can get here before the test's thread has
                                           // stored the handle. Waiting for the promise orders the
                                           // two, so the handle is seen filled.
                                           spawned_future.wait();
                                           handle->abort();
                                           while (!handle->is_finished()) std::this_thread::yield();
                                           // Counted after the task is known to be finished, so
                                           // whatever is simulated later was started in spite of
                                           // the cancellation or was already taken.
                                           simulated_at_stop = simulated();
                                           counted.set_value();
                                         });
  handle.emplace(runtime::spawn(walk_on_workers(std::move(grid), kWorkers)));
  spawned.set_value();
  // Joining a cancelled task gives an error, not the part of the results that was ready.
  const runtime::Result<std::vector<BacktestResult>> answer = runtime::block_on(handle->join());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "task was cancelled");
  counted.get_future().wait();  // the worker that cancelled is done with the handle
  handle.reset();               // and the task's strand goes before the runtime
  runtime::stop();              // waits for the blocking pool's jobs, the workers among them
  // Shows that the callback did its work; without it the count would still be 0 and the next check
  // would mean little.
  ASSERT_GE(simulated_at_stop.load(), kProgressEvery);
  // Each of the four workers may finish the pass it held when the task ended, at most kPointsAPass
  // points. The count is final here, as the workers have stopped.
  EXPECT_LE(simulated(), simulated_at_stop + kWorkers * kPointsAPass);
}

using GridSearchTest = testing::PoolTest;

// Equal totals keep the order of the walk, the first of them best; a better
// total goes first.
TEST_F(GridSearchTest, ResultsBestFirstTiesInWalkOrder) {
  // Take profit 20 and 40 both leave at 1.5 (+0.05 SOL); 60 waits for the last trade at 1.1.
  add_row("s1", "A", "buy", 1.0, 0);
  add_row("s2", "A", "sell", 1.5, 10);
  add_row("s3", "A", "sell", 1.1, 20);
  quorvel::testing::LogCapture logs;
  OptimizationParams params = search_point();
  params.entry_score_max = 49;
  params.take_profit_min = 20, params.take_profit_max = 60, params.take_profit_step = 20;
  params.bundle_threshold_min = params.bundle_threshold_max = 100;
  // The search loads the three rows, walks the 150 points, sends progress events and sorts the
  // results.
  const runtime::Result<std::vector<BacktestResult>> results = runtime::block_on(run_grid_search(*pool_, params));
  ASSERT_TRUE(results.ok()) << results.error();
  ASSERT_EQ(results->size(), 150u);
  // The tied points come first, in walk order with take profit changing faster than entry score.
  // Result 5, for example, has entry score 2 and take profit 40.
  for (std::size_t i = 0; i < 100; ++i) {
    EXPECT_EQ((*results)[i].config.entry_score, static_cast<double>(i / 2)) << i;
    EXPECT_EQ((*results)[i].config.take_profit_pct, i % 2 == 0 ? 20.0 : 40.0) << i;
    EXPECT_NEAR((*results)[i].total_pnl, 0.05, 1e-12) << i;
  }
  // The 60% points sell at 1.1 for a smaller gain, so all 50 of them move behind the tied ones.
  for (std::size_t i = 100; i < 150; ++i) EXPECT_EQ((*results)[i].config.take_profit_pct, 60.0) << i;

  const auto sent = events_->sent();
  // 150 points pass the hundred mark once, and the last 50 send nothing.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "optimization-progress");
  const auto progress = nlohmann::json::parse(sent[0].text);
  EXPECT_EQ(progress["completed"], 100);
  // At that report many points share the best total; the first one walked, entry score 0 with take
  // profit 20, must still hold the place.
  EXPECT_EQ(progress["best_config"]["entry_score"], 0.0);
  EXPECT_EQ(progress["best_config"]["take_profit_pct"], 20.0);
  EXPECT_EQ(progress["best_win_rate"], 100.0);

  for (const char* line : {"🚀 Starting parameter optimization...", "📊 Total combinations to test: 150",
                           "📈 Loaded 3 historical transactions", "✅ Optimization complete in 0.00s",
                           "🏆 Best config found - P&L: 0.0500 SOL, Win Rate: 100.0%"}) {
    EXPECT_TRUE(logs.contains(line)) << line;
  }
  // The first point's line appears exactly once, so the point was not simulated twice.
  EXPECT_EQ(logs.count("🎯 Simulating strategy - Entry: 0.0, TP: 20.0%, SL: 100.0%"), 1u);
}

// Whatever the history, the quick grid runs all its 8,640 points with 86
// events; over no trades every total is 0, so the walk's order stands.
TEST_F(GridSearchTest, QuickGridOverAnEmptyHistory) {
  const runtime::Result<std::vector<BacktestResult>> results =
      runtime::block_on(run_grid_search(*pool_, quick_optimization_params()));
  ASSERT_TRUE(results.ok()) << results.error();
  ASSERT_EQ(results->size(), 8640u);
  const StrategyConfig first = results->front().config;
  // The first point has the minimum of each axis and the last has the maximum, so sorting equal
  // totals has moved neither end.
  EXPECT_EQ(first, (StrategyConfig{40, 5, 500, 20, 10, 4000, 0, 1}));
  EXPECT_EQ(results->back().config, (StrategyConfig{70, 10, 2000, 100, 20, 8000, 10, 3}));
  const auto sent = events_->sent();
  // 8640 / 100 leaves 86 full hundreds; the last event says 8600, and the 40 points after it go
  // unreported.
  ASSERT_EQ(sent.size(), 86u);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const auto progress = nlohmann::json::parse(sent[i].text);
    EXPECT_EQ(progress["total_combinations"], 8640);
    EXPECT_EQ(progress["completed"], (i + 1) * 100);
  }
}

// A valid grid without points is a success with no results, although there is a row to replay. The
// closing log line must then print zeros, as there is no first result to read from.
TEST_F(GridSearchTest, AnEmptyGridRunsNothingAndItsBestReadsZero) {
  add_row("s1", "A", "buy", 1.0, 0);
  quorvel::testing::LogCapture logs;
  OptimizationParams params = search_point();
  params.take_profit_min = 2, params.take_profit_max = 1;
  const runtime::Result<std::vector<BacktestResult>> results = runtime::block_on(run_grid_search(*pool_, params));
  ASSERT_TRUE(results.ok()) << results.error();
  EXPECT_TRUE(results->empty());
  EXPECT_TRUE(logs.contains("🏆 Best config found - P&L: 0.0000 SOL, Win Rate: 0.0%"));
}

// A refusal comes back as the search's own error, with the same prefix that count_combinations()
// gives, and no event is sent.
TEST_F(GridSearchTest, RefusedParamsLoadNothing) {
  OptimizationParams params = search_point();
  params.stop_loss_step = 0;
  const runtime::Result<std::vector<BacktestResult>> results = runtime::block_on(run_grid_search(*pool_, params));
  ASSERT_FALSE(results.ok());
  EXPECT_EQ(results.error(), "Invalid optimization parameters: stop_loss_step must be greater than 0");
  EXPECT_TRUE(events_->sent().empty());
}

}  // namespace
}  // namespace quorvel::backtesting
