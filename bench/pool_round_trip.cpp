// One round trip to a pool worker: an operation that does nothing, sent by a
// task that awaits each reply before it sends the next, as a lane does; then
// the same with a pause before each, after which the worker and the runtime
// have gone to sleep, as on a road paced by its stream.
// Prints p50 and p99 for each worker against the 20 us aim.
//
//   bench_pool_round_trip [round trips per worker]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "database/pool/database_pool.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"

namespace {

using quorvel::runtime::Result;
using quorvel::database::Database;
using quorvel::database::DatabasePool;
using SteadyClock = std::chrono::steady_clock;
namespace runtime = quorvel::runtime;

constexpr double kAimUs = 20.0;

// Long enough for the worker and the runtime to have gone to sleep.
constexpr auto kPause = std::chrono::microseconds(200);

runtime::Task<std::vector<double>> round_trips(DatabasePool pool, DatabasePool::Sender* channel, int count,
                                               bool paused) {
  std::vector<double> times_us;
  times_us.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (paused) co_await runtime::sleep_for(kPause);
    const auto started = SteadyClock::now();
    const Result<int> answered =
        co_await pool.with_connection<int>(*channel, quorvel::database::kPlainTexts, [](Database&) { return Result<int>(0); });
    times_us.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - started).count());
    if (!answered.ok()) std::fprintf(stderr, "round trip: %s\n", answered.error().c_str());
  }
  co_return times_us;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void print(const char* worker, bool paused, const std::vector<double>& times_us) {
  const double p50 = percentile(times_us, 0.50);
  const double p99 = percentile(times_us, 0.99);
  std::printf("%-6s worker%s: %zu round trips, p50 %.1f us (%.2f of the %.0f us aim), p99 %.1f us\n", worker,
              paused ? ", each after a pause" : "", times_us.size(), p50, p50 / kAimUs, kAimUs, p99);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 20'000;
  std::string dir = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  {
    runtime::ScopedRuntime scoped;
    auto created = DatabasePool::create(dir + "/quorvel.db");
    if (!created.ok()) {
      std::fprintf(stderr, "pool: %s\n", created.error().c_str());
      return 1;
    }
    const DatabasePool pool = std::move(created).value();
    for (const bool paused : {false, true}) {
      print("read", paused, runtime::block_on(round_trips(pool, &pool.read_tx(), count, paused)));
      print("write", paused, runtime::block_on(round_trips(pool, &pool.write_tx(), count, paused)));
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
