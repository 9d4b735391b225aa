// The live score display's reads over a full token cache: one token's record
// (`get_token_data_by_mint`) and the radar's 500 best rows
// (`get_radar_data`), each validating the cache against the stored trades
// first, over a real pool on a SQLite file.
//
//   bench_radar_reads [--tokens N] [--calls C]   (defaults 10000 and 20)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "cache/cached_token_list.hpp"
#include "cache/pool_token_store.hpp"
#include "cache/token_cache.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/global_pool.hpp"
#include "radar/radar_reads.hpp"
#include "runtime/runtime.hpp"
#include "runtime/synced_clock.hpp"

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds per call: median and slowest.
template <class Call>
void measure(const char* name, std::size_t tokens, std::size_t calls, Call call) {
  // Each call is timed on its own and the sorting comes after the last one, so neither the sort
  // nor the printing counts. The median is the element at half the size: with 20 calls, index 10,
  // the upper of the two middle times.
  std::vector<double> per_call;
  for (std::size_t i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    call();
    per_call.push_back(ms_since(start));
  }
  std::sort(per_call.begin(), per_call.end());
  std::printf("%-40s %6zu cached tokens: median %8.2f ms per call, slowest %8.2f ms\n", name, tokens,
              per_call[per_call.size() / 2], per_call.back());
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t tokens = 10'000;
  std::size_t calls = 20;
  // An option counts only when a value follows it, and reading the value moves the index past it.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--tokens") tokens = std::stoul(argv[++i]);
    if (std::string(argv[i]) == "--calls") calls = std::stoul(argv[++i]);
  }
  const auto folder = std::filesystem::temp_directory_path() / "quorvel_bench_radar_reads";
  // The folder's name is fixed, so what an interrupted run left there is removed before the new
  // database is made.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "reads.db").string();
  // Declared outside the block below so that it outlives the local pool, and is still there when
  // the process-wide one is cleared.
  runtime::ScopedRuntime runtime;
  {
    auto created = database::DatabasePool::create(path);
    if (!created.ok()) {
      std::fprintf(stderr, "pool: %s\n", created.error().c_str());
      return 1;
    }
    const database::DatabasePool pool = std::move(created).value();
    // The cache and radar calls below are given no pool, so the process-wide pool and the store's
    // reads must be set before them.
    database::set_database_pool(pool);
    cache::set_pool_token_store_reads(std::make_shared<cache::PoolTokenStore>(pool));

    // One stored trade per token: the validation asks only whether there is one.
    const std::int64_t now = runtime::synced_now_ms();
    {
      SQLite::Database db(path, SQLite::OPEN_READWRITE);
      // Waits up to 10 s for a lock held by another connection, such as one of the pool's, instead
      // of failing at once.
      db.setBusyTimeout(10'000);
      SQLite::Transaction transaction(db);
      SQLite::Statement trade(db,
                              "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, "
                              "token_amount, sol_amount, v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, "
                              "market_cap_sol, pool, timestamp) VALUES (?, ?, 'Trader', 'buy', 1, 1, 1, 1, 1, 1, "
                              "'pump', ?)");
      for (std::size_t i = 0; i < tokens; ++i) {
        trade.bind(1, fmt::format("Sig{}", i));
        trade.bind(2, fmt::format("Mint{:06}", i));
        // The same six-digit form is used for the cached records and the probe's list; the names
        // must match, or the validation would find no trade for a token.
        trade.bind(3, now - 60'000);
        trade.exec();
        trade.reset();
      }
      // Must come before the measurements: uncommitted rows are invisible to the pool's
      // connections and would be rolled back at the end of this scope.
      transaction.commit();
    }
    for (std::size_t i = 0; i < tokens; ++i) {
      records::TokenData record;
      record.mint = fmt::format("Mint{:06}", i);
      // Scores run from 0.0 to 99.9 and repeat every 1,000 tokens. With 10,000 tokens ten share
      // each score, so the 500 best are exactly those from 95.0 to 99.9.
      record.comprehensive_score = static_cast<double>(i % 1000) / 10.0;
      record.symbol = "SYM";
      record.price_formatted = "$0.00001234";
      runtime::block_on(cache::insert_cached_token(record.mint, record));
    }

    // A token from the middle of the list: Mint005000 with the default count, whose score is 0.0.
    const std::string wanted = fmt::format("Mint{:06}", tokens / 2);
    std::vector<std::string> mints;
    // Built ahead so that formatting the names is not part of the timed calls.
    for (std::size_t i = 0; i < tokens; ++i) mints.push_back(fmt::format("Mint{:06}", i));
    // Where the validation's time goes: the copies out of the cache, and the
    // one read that probes every mint for a stored trade.
    measure("  of which: cache reads", tokens, calls, [&] {
      const auto cache = cache::token_cache();
      for (const auto& mint : mints) (void)cache->get(mint);
    });
    // Asks the pool directly with the whole list in one call, leaving the cache out of the figure.
    measure("  of which: stored-trade probe", tokens, calls,
            [&] { (void)runtime::block_on(pool.get_mints_with_transactions(mints)); });
    measure("get_cached_tokens (the validation alone)", tokens, calls,
            [] { (void)runtime::block_on(cache::get_all_cached_tokens_validated()); });
    // Set against the validation alone, the difference is what finding the one record adds.
    measure("get_token_data_by_mint", tokens, calls,
            [&] { (void)runtime::block_on(radar::get_token_data_by_mint(wanted)); });
    measure("get_radar_data", tokens, calls, [] { (void)runtime::block_on(radar::get_radar_data()); });
  }
  // The process-wide pool and store are let go before the folder that holds their database file is
  // deleted.
  database::clear_database_pool();
  cache::set_pool_token_store_reads(nullptr);
  std::filesystem::remove_all(folder);
  return 0;
}
