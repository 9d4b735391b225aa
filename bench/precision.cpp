// Cost of the decimal profit figures, computed for every open trade on every
// live update, and of the synchronised clock behind every time stamp.
#include <benchmark/benchmark.h>

#include "runtime/synced_clock.hpp"
#include "utils/decimal.hpp"
#include "utils/precision.hpp"

namespace {

// Passing the inputs through DoNotOptimize makes the compiler assume they may change on each pass,
// so it can't compute the result once ahead of time; passing the result keeps the call from being
// dropped.
void BM_PrecisePnlPct(benchmark::State& state) {
  double base = 0.000012345678;
  double current = 0.000019876543;
  for (auto _ : state) {
    benchmark::DoNotOptimize(base);
    benchmark::DoNotOptimize(current);
    auto pct = quorvel::utils::precise_pnl_pct(base, current);
    benchmark::DoNotOptimize(pct);
  }
}
BENCHMARK(BM_PrecisePnlPct);

void BM_PrecisePnlSol(benchmark::State& state) {
  double current = 0.15;
  double entry = 0.1;
  double amount = 0.25;
  for (auto _ : state) {
    benchmark::DoNotOptimize(current);
    auto gain = quorvel::utils::precise_pnl_sol(current, entry, amount);
    benchmark::DoNotOptimize(gain);
  }
}
BENCHMARK(BM_PrecisePnlSol);

// One third has no finite binary form, so the double handed over uses its full significand rather
// than a short, easy value.
void BM_DecimalFromDouble(benchmark::State& state) {
  double value = 1.0 / 3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    auto d = quorvel::utils::Decimal::from_double(value);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_DecimalFromDouble);

void BM_SyncedNowMs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::runtime::synced_now_ms());
}
BENCHMARK(BM_SyncedNowMs);

}  // namespace

// Supplies the main that runs the benchmarks registered above and reads the library's flags, such
// as --benchmark_filter.
BENCHMARK_MAIN();
