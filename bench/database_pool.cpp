// The pool under the token stream's load: several producers store raw
// transactions one at a time, awaiting each reply as the stream does, while
// one reader keeps asking for a token's metadata and recent trades. Prints
// the sustained stores per second and the reply latency of the reads.
//
//   bench_database_pool [producers] [stores per producer]
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "database/pool/database_pool.hpp"
#include "runtime/join.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"

namespace {

using quorvel::database::DatabasePool;
using quorvel::database::RawTransaction;
using SteadyClock = std::chrono::steady_clock;
namespace runtime = quorvel::runtime;

// The signature is unique for each producer and n, such as Sig2-17, while mint, wallet and
// timestamp depend on n alone, so all producers write to the same 200 mints.
RawTransaction stream_trade(int producer, int n) {
  RawTransaction t;
  t.signature = "Sig" + std::to_string(producer) + "-" + std::to_string(n);
  t.mint = "Mint" + std::to_string(n % 200) + "pump";
  t.trader_public_key = "Wallet" + std::to_string(n % 37);
  t.tx_type = n % 3 == 0 ? "sell" : "buy";
  t.token_amount = 1'000'000.0 + n;
  t.sol_amount = 0.05 + 0.001 * (n % 50);
  t.v_tokens_in_bonding_curve = 1.0e9 - n;
  t.v_sol_in_bonding_curve = 30.0 + 0.01 * n;
  // Price and market cap follow from the two reserves: n = 0 gives 30 / 1.0e9 = 0.00000003 and a
  // cap of 30. Both rise with n, as the SOL side grows while the token side shrinks.
  t.price = t.v_sol_in_bonding_curve / t.v_tokens_in_bonding_curve;
  t.market_cap_sol = t.price * 1.0e9;
  t.pool = "pump";
  t.timestamp = 1'700'000'000'000 + n;
  return t;
}

// The pool comes by value, so the coroutine keeps its own copy across suspensions. Awaiting each
// reply holds a producer to one store in flight; a failed store is counted and not retried.
runtime::Task<int> produce(DatabasePool pool, int producer, int stores) {
  int failed = 0;
  for (int n = 0; n < stores; ++n) {
    const quorvel::runtime::Status stored = co_await pool.insert_raw_transaction(stream_trade(producer, n));
    if (!stored.ok()) ++failed;
  }
  co_return failed;
}

// Both pointers are borrowed from main, which joins this task before either variable goes away.
runtime::Task<void> read_while(DatabasePool pool, const std::atomic<bool>* writing, std::vector<double>* latencies_ms) {
  int n = 0;
  while (writing->load()) {
    const auto started = SteadyClock::now();
    const std::string mint = "Mint" + std::to_string(n++ % 200) + "pump";
    // n has already moved on here, so even-numbered mints are asked for trades and odd ones for
    // metadata: the first pass reads the trades of Mint0pump with n = 1. Both kinds of read share
    // one latency list.
    if (n % 2 == 0) {
      (void)co_await pool.get_token_metadata(mint);
    } else {
      (void)co_await pool.get_recent_transactions_by_mint(mint, 50, true);
    }
    latencies_ms->push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - started).count());
  }
}

// Sorts its own copy, and gives 0 when no read was recorded. The index is rounded down: 200 values
// at p = 0.99 give 197.01, so 197.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[index];
}

}  // namespace

int main(int argc, char** argv) {
  const int producers = argc > 1 ? std::atoi(argv[1]) : 4;
  const int stores = argc > 2 ? std::atoi(argv[2]) : 10'000;

  std::string dir = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  const std::string path = dir + "/quorvel.db";
  {
    runtime::ScopedRuntime scoped;
    auto created = DatabasePool::create(path);
    if (!created.ok()) {
      std::fprintf(stderr, "pool: %s\n", created.error().c_str());
      return 1;
    }
    const DatabasePool pool = std::move(created).value();

    std::atomic<bool> writing{true};
    std::vector<double> latencies_ms;
    auto reader = runtime::spawn(read_while(pool, &writing, &latencies_ms));
    const auto started = SteadyClock::now();
    std::vector<runtime::Task<int>> tasks;
    for (int p = 0; p < producers; ++p) tasks.push_back(produce(pool, p, stores));
    const std::vector<int> failures = runtime::block_on(runtime::join_all(std::move(tasks)));
    // Taken before the reader is stopped, so its last read does not lengthen the measured time.
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    // The flag must fall before the join, or the reader would never leave its loop. The join must
    // end before latencies_ms is read, because the reader appends to it without a lock.
    writing.store(false);
    (void)runtime::block_on(reader.join());

    int failed = 0;
    for (int f : failures) failed += f;
    const double total = static_cast<double>(producers) * stores;
    std::printf("producers %d, stores %.0f (%d failed) in %.2f s: %.0f stores/s\n", producers, total, failed, seconds,
                total / seconds);
    std::printf("reads under that load: %zu, p50 %.3f ms, p99 %.3f ms\n", latencies_ms.size(),
                percentile(latencies_ms, 0.50), percentile(latencies_ms, 0.99));
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
