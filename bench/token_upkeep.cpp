// The two token upkeep passes over a real pool on a SQLite file: one
// rug-pull detector pass and one periodic cleanup pass over N stored tokens
// of 50 trades each. A pass must end well inside its period (30 s and 60 s),
// or the next tick is dropped.
//
//   bench_token_upkeep [--tokens N]   (default 10000; 1 in 100 collapses, 1 in 10 goes idle)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "app_access/state.hpp"
#include "cache/token_cache.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/global_pool.hpp"
#include "database/rugpulls_database.hpp"
#include "runtime/runtime.hpp"
#include "runtime/synced_clock.hpp"
#include "upkeep/periodic_cleanup.hpp"
#include "upkeep/rug_pull_detector.hpp"

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kTradesPerToken = 50;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes through its own SQLite connection, which is opened without the create flag. The file and
// its tables must therefore exist already, so main creates the pool first.
void fill(const std::string& path, std::size_t tokens, std::int64_t now) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  // The pool has the same file open, so a locked database is waited for up to 10 seconds instead
  // of failing at once.
  db.setBusyTimeout(10'000);
  // One transaction covers all rows, because a commit per insert would make the fill very slow. An
  // exception before commit rolls everything back.
  SQLite::Transaction transaction(db);
  SQLite::Statement meta(db, "INSERT INTO tokens_metadata (mint, name, symbol, uri, fetched_at, dev_address) "
                             "VALUES (?, ?, 'BNCH', ?, ?, ?)");
  SQLite::Statement trade(db,
                          "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, "
                          "sol_amount, v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, "
                          "pool, timestamp) VALUES (?, ?, ?, ?, ?, 0.5, 1e9, 30, ?, ?, 'pump', ?)");
  for (std::size_t t = 0; t < tokens; ++t) {
    // main builds the same names again for the cache, so both formats must change together.
    const std::string mint = fmt::format("Upkeep{:06}", t);
    meta.bind(1, mint);
    meta.bind(2, "Bench " + mint);
    meta.bind(3, "https://example.invalid/" + mint);
    meta.bind(4, now - 3'600'000);
    meta.bind(5, "Dev" + mint);
    meta.exec();
    // A statement that has run must be reset before it can run again. Its bindings survive the
    // reset, but each one is bound anew on every round.
    meta.reset();
    const bool collapses = t % 100 == 0;
    // Tokens ending in 5 had their newest trade 10 minutes ago, the others 1 second ago.
    // Collapsing tokens end in 00, so the two groups never overlap.
    const std::int64_t newest_age = t % 10 == 5 ? 10 * 60'000 : 1'000;
    for (std::size_t i = 0; i < kTradesPerToken; ++i) {
      const bool last = i + 1 == kTradesPerToken;
      // In a collapsing token only the last trade drops, from about 0.00003 to 0.000001, a fall of
      // roughly 97%.
      const double price = collapses && last ? 0.000001 : 0.00003 * (1.0 + 0.001 * static_cast<double>(i % 17));
      trade.bind(1, fmt::format("{}-{}", mint, i));
      trade.bind(2, mint);
      trade.bind(3, fmt::format("Trader{}", i % 37));
      trade.bind(4, i % 3 == 2 ? "sell" : "buy");
      // The insert fixes the SOL amount at 0.5, so this keeps token amount, SOL amount and price
      // consistent.
      trade.bind(5, 0.5 / price);
      trade.bind(6, price);
      trade.bind(7, price * 1e9);
      // Trades are one minute apart and the last is the newest. An idle token's first trade is 10
      // + 49 = 59 minutes old, still later than its metadata, which was fetched 60 minutes ago.
      // The subtraction is unsigned but cannot wrap, because i stays below kTradesPerToken.
      trade.bind(8, now - newest_age - static_cast<std::int64_t>(kTradesPerToken - 1 - i) * 60'000);
      trade.exec();
      trade.reset();
    }
  }
  transaction.commit();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t tokens = 10'000;
  // The bound i + 1 < argc means a trailing --tokens without a value is ignored and the default
  // stays. A value that is not a number makes std::stoul throw.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--tokens") tokens = std::stoul(argv[++i]);
  }
  const auto folder = std::filesystem::temp_directory_path() / "quorvel_bench_token_upkeep";
  // The folder has a fixed name, so rows left by an earlier run must go before new ones are
  // stored.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // Before any thread runs: rugpulls.db opens in the data folder.
  ::setenv("QUORVEL_DATA_DIR", folder.c_str(), 1);
  runtime::ScopedRuntime runtime;

  const std::string path = (folder / "quorvel.db").string();
  auto created = database::DatabasePool::create(path);
  if (!created.ok()) {
    std::fprintf(stderr, "pool: %s\n", created.error().c_str());
    return 1;
  }
  database::set_database_pool(*created);
  auto archive = database::open_rugpulls_database();
  if (!archive.ok()) {
    std::fprintf(stderr, "rugpulls.db: %s\n", archive.error().c_str());
    return 1;
  }
  // Published as if an hour ago, past the cleanup's two-minute uptime rule.
  (void)app_access::APP_INIT_TIME.set(runtime::synced_now_ms() - 3'600'000);
  app::App app;
  // Must be set before the next line, which moves app into the shared mutex.
  app.rug_pulls_db = *archive;
  app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));

  const std::int64_t now = runtime::synced_now_ms();
  fill(path, tokens, now);
  for (std::size_t t = 0; t < tokens; ++t) {
    const std::string mint = fmt::format("Upkeep{:06}", t);
    records::TokenData record;
    record.mint = mint;
    // The cached record carries only its mint; the other fields keep their defaults. This loop
    // runs before the first clock is started, so it is in neither figure.
    runtime::block_on(cache::insert_cached_token(mint, record));
  }
  std::printf("%zu tokens of %zu trades stored\n", tokens, kTradesPerToken);

  auto start = Clock::now();
  runtime::block_on(upkeep::run_rug_pull_pass());
  // The archived figure is worked out from the token count, 100 for 10,000 tokens, and is not a
  // result read back from the pass.
  std::printf("rug-pull detector pass: %.2f s (%zu archived; period 30 s)\n", seconds_since(start), tokens / 100);

  start = Clock::now();
  // Runs on what the detector pass left behind, so swapping the two passes would change what each
  // one measures.
  runtime::block_on(upkeep::run_simple_cleanup());
  std::printf("periodic cleanup pass: %.2f s (period 60 s)\n", seconds_since(start));
  // Released while the runtime is still alive, since that object is destroyed only when main
  // returns.
  database::clear_database_pool();
  return 0;
}
