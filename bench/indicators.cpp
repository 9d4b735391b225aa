// Throughput of the indicators: the whole set over 1,000,000 candles, and the
// candle tick's incremental update of 10,000 tokens, in candles per second;
// then the same 1,000,000 candles through technicalindicators under Node, and
// the ratio of the two. Run by hand: bench_indicators
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cache/candle_manager.hpp"
#include "cache/candle_tracker.hpp"
#include "indicators/crosscheck/node_crosscheck.hpp"
#include "indicators/indicator_set.hpp"
#include "runtime/runtime.hpp"

namespace {

using quorvel::indicators::Candle;
using quorvel::cache::CandleTrade;
using Seconds = std::chrono::duration<double>;

constexpr std::size_t kCandles = 1'000'000;
constexpr std::size_t kTokens = 10'000;
constexpr int kTrackerTicks = 200;
constexpr int kManagerTicks = 30;
constexpr std::int64_t kStartMs = 1'700'000'000'000;

// The seed is fixed, so every run of the benchmark, and both sides of the comparison, work on the
// same candles.
std::vector<Candle> random_walk(std::size_t n) {
  std::uint64_t state = 7;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift leaves the upper 53 bits, which a double holds exactly; dividing by 2^53 maps them
    // to 0 up to, but not including, 1.
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  std::vector<Candle> out(n);
  double price = 3e-8;
  for (std::size_t i = 0; i < n; ++i) {
    // Each step multiplies the price by a factor from 0.98 to just under 1.02, so it can never
    // reach zero or turn negative.
    price *= 1.0 + 0.04 * (next() - 0.5);
    Candle& c = out[i];
    c.timestamp = kStartMs + static_cast<std::int64_t>(i) * 1000;
    c.open = c.high = c.low = c.close = price;
    c.volume = 0.05 + 3.0 * next();
  }
  return out;
}

// Keeps the fastest run, the one least disturbed by other work on the machine. The body runs
// `runs` times, so anything it adds to a captured variable accumulates over the runs.
template <class F>
double best_seconds(int runs, F body) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void report(const char* what, double candles, double seconds) {
  fmt::print("{:<58} {:>10.1f} ms  {:>12.0f} candles/s\n", what, seconds * 1e3, candles / seconds);
}

// One trade per token per tick, then the tick closes every token's candle.
double tracker_ticks(const quorvel::indicators::IndicatorParams& params) {
  std::vector<quorvel::cache::CandleTracker> trackers(kTokens, quorvel::cache::CandleTracker(0, params));
  std::size_t closed = 0;
  const double seconds = best_seconds(1, [&] {
    for (int tick = 0; tick < kTrackerTicks; ++tick) {
      const std::int64_t at = kStartMs + tick * 1000;
      for (std::size_t t = 0; t < kTokens; ++t) {
        // The sine moves the price within 1% of 1e-7, at a different phase for each token. The
        // trade falls 5 ms into its second, ahead of the closing time at + 1000 below.
        trackers[t].add(CandleTrade{1e-7 * (1.0 + 0.01 * std::sin(tick + static_cast<double>(t))), 0.3, at + 5, 50.0});
      }
      for (auto& tracker : trackers) closed += tracker.take_closed(at + 1000).size();
    }
  });
  // The rate rests on the candles the trackers actually handed back, not on the number of trades
  // fed in.
  report("incremental, 10,000 token trackers per tick", static_cast<double>(closed), seconds);
  return seconds;
}

// The same through the shared manager and its lock, as the tick loop runs it.
void manager_ticks(const quorvel::indicators::IndicatorParams& params) {
  // Declared before the manager, so it is destroyed after it.
  quorvel::runtime::ScopedRuntime runtime;
  quorvel::cache::CandleManager manager(0, params);
  std::vector<std::string> mints;
  for (std::size_t t = 0; t < kTokens; ++t) mints.push_back(fmt::format("Mint{:040}", t));
  std::size_t closed = 0;
  const double seconds = best_seconds(1, [&] {
    // The coroutine reaches its captures through the lambda object. That temporary lives until the
    // end of this full expression, and block_on returns before then, so the references stay valid;
    // spawning the task to run later would break this.
    quorvel::runtime::block_on([&]() -> quorvel::runtime::Task<void> {
      for (int tick = 0; tick < kManagerTicks; ++tick) {
        const std::int64_t at = kStartMs + tick * 1000;
        for (const std::string& mint : mints) co_await manager.record_trade(mint, CandleTrade{1e-7, 0.3, at + 5, 50.0});
        const auto due = co_await manager.close_due(at + 1000);
        closed += due.size();
      }
    }());
  });
  report("incremental, 10,000 tokens through the candle manager", static_cast<double>(closed), seconds);
}

}  // namespace

int main() {
  const quorvel::indicators::IndicatorParams params;
  const std::vector<Candle> candles = random_walk(kCandles);

  std::size_t entries = 0;
  // Adding up the sizes keeps the results in use and feeds the exit check: three runs must yield
  // 3,000,000 RSI entries, one for each candle.
  const double ours = best_seconds(3, [&] { entries += quorvel::indicators::calculate_indicators(candles, params).rsi.size(); });
  report("calculate_indicators over 1,000,000 candles (best of 3)", kCandles, ours);

  tracker_ticks(params);
  manager_ticks(params);

  std::string dir = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
  if (!::mkdtemp(dir.data())) return 1;
  nlohmann::json input{{"params", quorvel::crosscheck::params_json(params)}, {"series", false}};
  for (const Candle& c : candles) {
    // The first push_back turns the missing key into an array.
    input["closes"].push_back(c.close);
    input["volumes"].push_back(c.volume);
  }
  auto node = quorvel::crosscheck::run_node(input, dir);
  // Removed before the result is checked, so a failed Node run leaves no directory behind either.
  std::filesystem::remove_all(dir);
  if (!node.ok()) {
    fmt::print("technicalindicators: {}\n", node.error());
    return 1;
  }
  // This is the time the Node side reports for itself, not the duration of the run_node call.
  const double node_seconds = (*node)["elapsed_ms"].get<double>() / 1e3;
  report("technicalindicators under Node, same candles and periods", kCandles, node_seconds);
  // With equal candle counts the ratio of rates is the inverse ratio of times: 1.2 s under Node
  // against 0.3 s here would print 4.0x.
  fmt::print("ratio: ours {:.1f}x the candles per second of technicalindicators\n", node_seconds / ours);
  return entries == 3 * kCandles ? 0 : 1;
}
