// 200 sell engines on one price bus, fed a paced stream of updates for 2,000
// mints of which 200 have an open trade. Prints the updates delivered per
// second, the lag reports, and for the updates of a trade's mint the time
// from publish to the end of that engine's price tick (no exit triggers).
//
//   bench_sell_engines [updates per second] [seconds]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cache/token_cache.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/global_pool.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "strategy/config_cache.hpp"
#include "strategy/price_bus.hpp"
#include "strategy/strategy_manager.hpp"
#include "trading/sell/individual_sell_engine.hpp"

namespace {

namespace runtime = quorvel::runtime;
namespace strategy = quorvel::strategy;
using quorvel::database::DatabasePool;
using SteadyClock = std::chrono::steady_clock;

constexpr int kEngines = 200;
constexpr int kMints = 2000;
// Bought and quoted at this same price, every trade stays at a change of 0%, so the updates differ
// only in their mint.
constexpr double kPrice = 0.000001;

std::string mint_of(int n) { return "BenchMint" + std::to_string(n) + "pump"; }

// Each trade's stored peak is its index plus a quarter, which its price
// tick's trailing-stop line shows: that tells the ticks apart.
double peak_of(int engine) { return engine + 0.25; }

// Publish times of the updates in flight per engine, and what came of them.
class TickLog {
 public:
  // Must run before the update is sent: a tick that logged first would find no pending time and be
  // dropped by observe. The index goes unchecked into pending_, so callers pass only 0 to kEngines
  // - 1.
  void published(int engine) {
    std::lock_guard lock(mutex_);
    pending_[engine].push_back(SteadyClock::now());
  }
  // Turns log lines back into measurements. The clock is read before the lock is taken, so waiting
  // for another thread here does not count as latency.
  void observe(const std::string& line) {
    const auto now = SteadyClock::now();
    std::lock_guard lock(mutex_);
    if (line.find("Lagged behind by") != std::string::npos) ++lag_reports_;
    const auto at = line.find("[TRAILING-STOP-CHECK]");
    const auto peak = line.find("max_change=");
    if (at == std::string::npos || peak == std::string::npos) return;
    // The 11 skips the length of "max_change=", and the cast drops the quarter that peak_of added:
    // "max_change=37.25" gives engine 37.
    const int engine = static_cast<int>(std::strtod(line.c_str() + peak + 11, nullptr));
    // A tick with no publish time waiting has nothing to be measured against and is left out of
    // the figures.
    if (engine < 0 || engine >= kEngines || pending_[engine].empty()) return;
    // Ticks of one engine are paired with its publishes oldest first, which relies on the engine
    // handling updates in the order they were sent.
    latencies_ms_.push_back(std::chrono::duration<double, std::milli>(now - pending_[engine].front()).count());
    pending_[engine].pop_front();
  }
  std::size_t in_flight() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& q : pending_) n += q.size();
    return n;
  }
  std::vector<double> latencies_ms() const {
    std::lock_guard lock(mutex_);
    return latencies_ms_;
  }
  int lag_reports() const {
    std::lock_guard lock(mutex_);
    return lag_reports_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::deque<SteadyClock::time_point>> pending_ = std::vector<std::deque<SteadyClock::time_point>>(kEngines);
  std::vector<double> latencies_ms_;
  int lag_reports_ = 0;
};

// Takes a copy because sorting reorders it. The rank is cut down to a whole index without
// interpolation: for 200 values and p = 0.99, 0.99 * 199 = 197.01 reads index 197. No values give
// 0.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// Depends on the index alone, so repeated calls describe the same trade. Its mint is one of the
// first kEngines that the stream goes through.
quorvel::records::TradeRecord open_trade(int engine) {
  quorvel::records::TradeRecord trade;
  trade.id = "trade_bench_" + std::to_string(engine);
  trade.mint = mint_of(engine);
  trade.symbol = "BENCH";
  trade.name = "Bench";
  trade.amountSOL = 0.1;
  trade.buyPrice = kPrice;
  trade.openDate = 1'700'000'000'000;
  trade.status = "open";
  trade.mode = "simulation";
  trade.maxChangePct = peak_of(engine);
  trade.take_profit_mode = "sell_all";
  return trade;
}

// Never arms the trailing stop, never runs the strategy check: every update
// of a trade's mint is one price tick without an exit.
quorvel::config::GlobalTradingConfig quiet_config() {
  quorvel::config::GlobalTradingConfig config;
  config.timeframe_mode = quorvel::config::TimeframeMode::Timeframe;
  config.timeframe_seconds = 1'000'000'000;
  config.min_profit_for_trailing = 1e9;
  config.max_concurrent_trades = kEngines;
  return config;
}

// Needs QUORVEL_DATA_DIR set and a runtime already active, both of which main provides. Returns
// the process's exit code.
int run(int rate, int seconds) {
  auto created = DatabasePool::create(std::string(std::getenv("QUORVEL_DATA_DIR")) + "/quorvel.db");
  if (!created.ok()) {
    std::fprintf(stderr, "pool: %s\n", created.error().c_str());
    return 1;
  }
  // The global pool is set from created here because the next line moves the value out of it.
  quorvel::database::set_database_pool(*created);
  auto pool = std::make_shared<const DatabasePool>(std::move(created).value());
  const quorvel::runtime::Status configured = runtime::block_on(pool->save_global_trading_config(quiet_config()));
  if (!configured.ok()) {
    std::fprintf(stderr, "configuration: %s\n", configured.error().c_str());
    return 1;
  }
  (void)strategy::CONFIG_CACHE.publish(strategy::ConfigCache::create(5));
  for (int m = 0; m < kMints; ++m) {
    quorvel::records::TokenData token;
    token.mint = mint_of(m);
    token.current_price = kPrice;
    runtime::block_on(quorvel::cache::insert_cached_token(token.mint, token));
  }

  TickLog ticks;
  quorvel::logging::set_line_observer([&ticks](const std::string& line) { ticks.observe(line); });
  auto bus = std::make_shared<strategy::PriceBus>();
  auto manager = std::make_shared<strategy::StrategyManager>(pool);
  std::vector<quorvel::trading::SellEngineHandle> engines;
  for (int e = 0; e < kEngines; ++e) {
    const auto inserted = runtime::block_on(pool->insert_trade_with_limit_check(open_trade(e), 1));
    if (!inserted.ok()) {
      std::fprintf(stderr, "trade %d: %s\n", e, inserted.error().c_str());
      return 1;
    }
    auto started = runtime::block_on(quorvel::trading::IndividualSellEngine::create(nullptr, open_trade(e).id, pool, bus, manager));
    if (!started.ok()) {
      std::fprintf(stderr, "engine %d: %s\n", e, started.error().c_str());
      return 1;
    }
    engines.push_back(std::move(started).value());
  }
  // Past the engines' quiet start, after which every tick logs its check.
  std::this_thread::sleep_for(std::chrono::seconds(6));

  const auto began = SteadyClock::now();
  const long total = static_cast<long>(rate) * seconds;
  double deliveries = 0;
  for (long n = 0; n < total; ++n) {
    // Each send is due at a fixed offset from the start, so one late send does not push back the
    // rest: at 3,000 a second, update 1 is due after 333,333 ns and update 3,000 after one second.
    std::this_thread::sleep_until(began + std::chrono::nanoseconds(n * 1'000'000'000L / rate));
    // Goes round the mints in turn. The default 30,000 updates make 15 rounds, so 15 * 200 = 3,000
    // of them belong to an open trade.
    const int m = static_cast<int>(n % kMints);
    quorvel::records::TokenData token;
    token.mint = mint_of(m);
    token.current_price = kPrice;
    if (m < kEngines) ticks.published(m);
    // Braced initialisers are evaluated left to right, so token.mint is read before token is moved
    // from.
    deliveries += static_cast<double>(bus->send(strategy::PriceUpdate{token.mint, "bench", 0, std::move(token)}));
  }
  // Taken before the wait below, so that draining the last ticks does not lower the published
  // rate.
  const double elapsed = std::chrono::duration<double>(SteadyClock::now() - began).count();
  // Waits at most 1,000 * 10 ms, about 10 seconds. An update whose tick line never comes is then
  // reported as unfinished instead of hanging the run.
  for (int i = 0; i < 1000 && ticks.in_flight() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  const std::vector<double> latencies = ticks.latencies_ms();
  std::printf("%d engines, %d mints: %ld updates in %.2f s = %.0f updates/s published, %.0f deliveries/s\n", kEngines,
              kMints, total, elapsed, total / elapsed, deliveries / elapsed);
  std::printf("matching price ticks %zu (%zu unfinished), lag reports %d\n", latencies.size(), ticks.in_flight(),
              ticks.lag_reports());
  std::printf("publish -> end of price tick: p50 %.3f ms, p99 %.3f ms (aim: p99 under 2 ms)\n",
              percentile(latencies, 0.50), percentile(latencies, 0.99));
  // The observer holds ticks by reference, so it is removed before that local goes away.
  quorvel::logging::set_line_observer({});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rate = argc > 1 ? std::atoi(argv[1]) : 3000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  std::string dir = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
  // mkdtemp writes the unique name over the X characters in place, so dir holds the real path from
  // here on.
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  ::setenv("QUORVEL_DATA_DIR", dir.c_str(), 1);
  int rc = 0;
  {
    // The inner scope ends the runtime before the directory with its database is deleted.
    runtime::ScopedRuntime scoped;
    rc = run(rate, seconds);
  }
  std::error_code ec;
  // With an error code passed in, a failed clean-up does not throw, and the run's own result is
  // still returned.
  std::filesystem::remove_all(dir, ec);
  return rc;
}
