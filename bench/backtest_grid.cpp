// Loads a generated history of stored trades from SQLite through the
// database pool, then runs the 8,640-point quick grid over it on one worker
// and on a worker per core, and prints the load time, peak memory and bytes
// per trade, points per second of each walk and their ratio, the wall time
// on every core, and a point's time against one streaming pass over the
// fields a point reads, each figure beside its aim.
//
//   bench_backtest_grid [--trades N] [--tokens N] [--seed N]
//
// The per-point log line goes through the logger at Warn, so what is timed
// is the simulation, not the console.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "backtesting/grid_walk.hpp"
#include "backtesting/replay_groups.hpp"
#include "backtesting/replay_loader.hpp"
#include "cache/token_sources.hpp"
#include "database/database.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace quorvel;
using quorvel::runtime::Result;
using Clock = std::chrono::steady_clock;

// Clock is steady_clock here, so a change of the system time during a run cannot bend a figure.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// This is a high-water mark for the whole process and never falls. A difference of two readings
// shows only growth past the earlier peak, not what is held at the moment.
double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Tokens launched over a day; about a third open with a bundle of 5 to 10
// wallets buying within two seconds; prices walk randomly from launch.
void generate(const std::string& path, std::size_t trades, std::size_t tokens, unsigned seed) {
  // One engine feeds every draw below, so adding, removing or reordering a draw changes all the
  // data that follows for the same seed.
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> step(0.0, 0.03);
  const std::size_t wallets = 50'000;
  // Opened without the create flag, so the file and its raw_transactions table must already exist;
  // main opens the database once before calling this.
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF");
  // One transaction around all rows spares a commit per insert. If anything throws before commit,
  // the destructor rolls the whole history back.
  SQLite::Transaction transaction(db);
  SQLite::Statement insert(db,
                           "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, "
                           "sol_amount, v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, "
                           "pool, timestamp, comprehensive_score, block) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1000000000, ?7, ?8, ?9, 'pump', ?10, ?11, ?12)");
  std::size_t written = 0;
  for (std::size_t t = 0; t < tokens; ++t) {
    const std::string mint = fmt::format("{:044}", t);
    // The first trades % tokens tokens take one extra trade, so the counts add up exactly: 10
    // trades over 3 tokens gives 4, 3 and 3.
    const std::size_t count = trades / tokens + (t < trades % tokens ? 1 : 0);
    // Milliseconds, spread over the 86,400,000 of one day. Tokens overlap in time but are written
    // one after another, so insertion order is not time order across the table.
    std::int64_t time = 1'700'000'000'000 + static_cast<std::int64_t>(unit(random) * 86'400'000);
    double price = 2.8e-8;
    double v_sol = 25 + unit(random) * 25;
    const bool bundled = unit(random) < 0.35;
    // The draw is below 1, so the cast yields 0 to 5 and the bundle 5 to 10. A token with fewer
    // trades than that is all bundle.
    const std::size_t bundle = bundled ? 5 + static_cast<std::size_t>(unit(random) * 6) : 0;
    for (std::size_t i = 0; i < count; ++i) {
      const bool in_bundle = i < bundle;
      // Gaps stay under 300 ms inside a bundle and under 4 s after it. The cast drops fractions,
      // so two trades of a token can share a millisecond, but time never runs backwards within a
      // token.
      time += in_bundle ? static_cast<std::int64_t>(unit(random) * 300) : static_cast<std::int64_t>(unit(random) * 4000);
      const bool buy = in_bundle || unit(random) < 0.55;
      // Multiplying by an exponential keeps the price above zero. A buy leans it up by about 0.4%
      // and a sell down by as much, on top of the random step.
      price *= std::exp(step(random) + (buy ? 0.004 : -0.004));
      // Turns a uniform draw into an exponential size with mean 0.6 SOL, capped at 5. A draw of
      // 0.5 gives 0.693 x 0.6, about 0.42 SOL.
      const double sol = std::min(5.0, -std::log(1.0 - unit(random)) * 0.6);
      v_sol += buy ? sol : -sol;
      // The running row number, zero-padded to 88 characters, keeps every signature distinct
      // across tokens.
      insert.bind(1, fmt::format("{:088}", written));
      insert.bind(2, mint);
      insert.bind(3, fmt::format("{:044}", static_cast<std::size_t>(unit(random) * wallets)));
      insert.bind(4, buy ? "buy" : "sell");
      insert.bind(5, sol / price);
      insert.bind(6, sol);
      insert.bind(7, v_sol);
      insert.bind(8, price);
      insert.bind(9, price * 1e9);
      insert.bind(10, time);
      if (unit(random) < 0.5) {
        insert.bind(11, unit(random) * 100);
      } else {
        // Binding without a value stores NULL, so about half the rows have no score. It must be
        // explicit, because reset keeps earlier bindings and the last row's score would carry
        // over.
        insert.bind(11);
      }
      // One block number per 400 ms, so trades close together share a block, whichever token they
      // belong to.
      insert.bind(12, static_cast<std::int64_t>(250'000'000 + time / 400));
      insert.exec();
      insert.reset();
      ++written;
    }
  }
  transaction.commit();
}

// One pass over every row's fields that a point may read, as a memory bound.
double streaming_pass_seconds(const backtesting::ReplayGroups& g) {
  // The caller has already built the groups, so grouping them is not part of this time.
  const Clock::time_point start = Clock::now();
  const int passes = 20;
  double sink = 0;
  for (int p = 0; p < passes; ++p) {
    for (std::size_t r = 0; r < g.time.size(); ++r) {
      sink += static_cast<double>(g.time[r] & 1) + g.price[r] + g.market_cap_sol[r] + g.sol_amount[r] + g.score[r] +
              g.has_score[r] + g.trader[r];
    }
    for (std::size_t b = 0; b < g.buy_time.size(); ++b) sink += static_cast<double>(g.buy_time[b] & 1) + g.buy_row[b];
  }
  // Reading sink gives the sums a visible use; without it the compiler could drop both loops and
  // the pass would time nothing.
  if (sink == 42) std::puts("");
  return seconds_since(start) / passes;
}

// What the two walks must agree on, kept so that the first walk's results
// need not stay for the comparison.
struct Figures {
  backtesting::StrategyConfig config;
  std::uint64_t total_trades = 0;
  double total_pnl = 0.0;
  std::size_t tokens = 0;

  // Doubles are compared exactly, with no tolerance, and the vectors of Figures position by
  // position. Both walks must therefore return the same points in the same order with identical
  // sums.
  bool operator==(const Figures&) const = default;
};

std::vector<Figures> figures_of(const std::vector<backtesting::BacktestResult>& results) {
  std::vector<Figures> out;
  out.reserve(results.size());
  // Only the number of traded tokens is kept, not the list, which lets the full results be freed
  // when walk returns.
  for (const auto& r : results) out.push_back({r.config, r.total_trades, r.total_pnl, r.tokens_traded.size()});
  return out;
}

struct Walked {
  std::vector<Figures> figures;
  double group_seconds = 0.0;  // grouping the history, on one thread
  double walk_seconds = 0.0;   // the points
  std::size_t events = 0;
};

// Builds a fresh grid for each call, so neither walk starts from the other's state; only the
// history and axes are shared. Grouping and walking are timed apart because grouping runs on one
// thread whatever the worker count.
Walked walk(const backtesting::ReplayHistory& history, const backtesting::GridAxes& axes, unsigned workers) {
  Walked walked;
  Clock::time_point start = Clock::now();
  auto grid = std::make_shared<backtesting::GridWalk>(history, axes, cache::kDefaultSolUsdPrice,
                                                      runtime::Clock::now(), [&](const auto&) { ++walked.events; });
  walked.group_seconds = seconds_since(start);
  // The clock restarts here, so grouping time stays out of the points per second and the ratio.
  start = Clock::now();
  const std::vector<backtesting::BacktestResult> results =
      runtime::block_on(backtesting::walk_on_workers(std::move(grid), workers));
  walked.walk_seconds = seconds_since(start);
  // Runs after the time is taken, so condensing the results is not charged to the walk.
  walked.figures = figures_of(results);
  return walked;
}

// The first match wins, and a name that comes last, with no value after it, is ignored. Text that
// does not start with a number reads as 0, not as the fallback.
std::size_t option(int argc, char** argv, const char* name, std::size_t fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == name) return std::strtoull(argv[i + 1], nullptr, 10);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t trades = option(argc, argv, "--trades", 1'000'000);
  const std::size_t tokens = option(argc, argv, "--tokens", 10'000);
  const auto seed = static_cast<unsigned>(option(argc, argv, "--seed", 42));
  logging::set_level(logging::Level::Warn);

  // The process id keeps runs going on side by side out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("quorvel-bench-grid-{}", getpid());
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "quorvel.db").string();
  // This first open creates the file that generate expects. The handle lives only as long as the
  // if statement, so it is closed before rows are written.
  if (auto created = database::Database::open(path); !created.ok()) {
    std::fprintf(stderr, "%s\n", created.error().c_str());
    return 1;
  }
  Clock::time_point start = Clock::now();
  generate(path, trades, tokens, seed);
  std::printf("generated %zu trades over %zu tokens in %.1f s\n", trades, tokens, seconds_since(start));

  // Declared before the pool and the history, so it is destroyed after them.
  runtime::ScopedRuntime scoped_runtime;
  auto pool = database::DatabasePool::create(path);
  if (!pool.ok()) {
    std::fprintf(stderr, "%s\n", pool.error().c_str());
    return 1;
  }
  // Read after generation, so the bytes per trade count only what loading adds above the peak
  // reached so far. Growth of 200 MiB over 1,000,000 trades prints as 210 bytes.
  const double rss_before = peak_rss_mib();
  start = Clock::now();
  Result<backtesting::ReplayHistory> history = runtime::block_on(backtesting::load_replay_transactions(*pool));
  if (!history.ok()) {
    std::fprintf(stderr, "%s\n", history.error().c_str());
    return 1;
  }
  const double load_seconds = seconds_since(start);
  const double rss_loaded = peak_rss_mib();
  std::printf("load: %.2f s for %zu trades, peak memory %.0f MiB (%.0f bytes per trade)\n", load_seconds,
              history->size(), rss_loaded, (rss_loaded - rss_before) * 1048576.0 / static_cast<double>(trades));

  // The groups are a temporary, freed at the end of this statement, so they do not sit in memory
  // beside the walks' own grids.
  const double pass = streaming_pass_seconds(backtesting::ReplayGroups(*history));
  const backtesting::GridAxes axes = backtesting::grid_axes(backtesting::quick_optimization_params()).value();
  // hardware_concurrency may return 0 when the count is unknown; at least one worker is needed.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

  const Walked one = walk(*history, axes, 1);
  const Walked all = walk(*history, axes, cores);
  const double peak = peak_rss_mib();
  std::size_t trading = 0;
  for (const Figures& f : one.figures) trading += f.total_trades > 0;

  const auto points = static_cast<double>(one.figures.size());
  const double wall = all.group_seconds + all.walk_seconds;
  std::printf("grid: %zu points (%zu with trades), %zu and %zu events, results %s\n", one.figures.size(), trading,
              one.events, all.events,
              one.figures == all.figures ? "equal on both walks" : "DIFFERENT between the walks");
  std::printf("grouping the history first: %.2f s, on one thread\n", all.group_seconds);
  std::printf("1 worker: %.2f s, %.0f points/s\n", one.walk_seconds, points / one.walk_seconds);
  std::printf("%u workers, one a core: %.2f s, %.0f points/s\n", cores, all.walk_seconds, points / all.walk_seconds);
  // On 8 cores the aim is 6.4: 12 s on one worker against 1.8 s on eight gives 6.67 and meets it.
  std::printf("ratio: %.2f (aim: at least %.1f, 0.8 x %u cores)\n", one.walk_seconds / all.walk_seconds, 0.8 * cores,
              cores);
  std::printf("wall time for %zu points on %u cores, grouping included: %.2f s (aim: under 2 s on 15 cores)\n",
              one.figures.size(), cores, wall);
  // If 8,640 points take 43.2 s, a point takes 5 ms; against a 2.5 ms pass that prints 2.00x.
  std::printf("a point on 1 worker: %.2f ms; one streaming pass over the hot fields: %.2f ms (%.2fx)\n",
              one.walk_seconds / points * 1e3, pass * 1e3, one.walk_seconds / points / pass);
  std::printf("peak memory over the run: %.0f MiB (aim: under 500 MB = %.0f MiB)\n", peak, 500e6 / 1048576.0);
  std::filesystem::remove_all(dir);
  return 0;
}
