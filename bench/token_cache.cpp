// The token cache over 10,000 stored tokens of 50 trades, read through a real
// pool as the application reads it: the calculation of each record from its
// stored trades, the reload of the whole cache from the database and the
// validated list of all cached records. Each figure is printed against its
// aim and against a bound measured in the same run: one ordered read of every
// stored trade for the reload, one stored-trade read per mint for the list.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cache/cache_reload.hpp"
#include "cache/cached_token_list.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_calculation.hpp"
#include "cache_reads_pool.hpp"
#include "database/database.hpp"
#include "runtime/blocking.hpp"
#include "runtime/runtime.hpp"
#include "runtime/synced_clock.hpp"

namespace {

using namespace quorvel;
using quorvel::runtime::Status;

// Together with the next constant this gives 500,000 stored trades, which is also the row limit of
// the full read that the reload is compared with.
constexpr int kTokens = 10'000;
constexpr int kTradesPerToken = 50;
// The two aims only serve as divisors in the printed figures. A run that misses them still ends
// with exit code 0.
constexpr double kAimReloadMs = 1'000.0;
constexpr double kAimListMs = 50.0;

// Adding 1'000'000 keeps every number at seven digits, so all mints have the same length: token 42
// gives "Mint1000042pump". The calculation and the per-mint probe rebuild the names from the
// number, so they find the stored rows only while this function stays the same for all of them.
std::string mint_of(int token) { return "Mint" + std::to_string(1'000'000 + token) + "pump"; }

std::vector<database::RawTransaction> trades_of(const std::string& mint, std::int64_t now) {
  std::vector<database::RawTransaction> trades;
  for (int step = 0; step < kTradesPerToken; ++step) {
    database::RawTransaction t;
    // Unique over the whole file, because the mint differs per token and the step per trade.
    t.signature = mint + "-" + std::to_string(step);
    t.mint = mint;
    t.trader_public_key = "Wallet" + std::to_string(step % 37);
    // Steps 0, 3, ..., 48 are sells, so each token has 17 sells and 33 buys.
    t.tx_type = step % 3 == 0 ? "sell" : "buy";
    t.sol_amount = 0.05 + 0.001 * (step % 50);
    // The price climbs by 1% of its starting value per step, from 0.00000003 at step 0 to
    // 0.0000000447 at step 49. Token amount and market cap are derived from it below, so it must
    // be set first.
    t.price = 0.00000003 * (1.0 + 0.01 * step);
    t.token_amount = t.sol_amount / t.price;
    t.market_cap_sol = t.price * 1e9;
    t.v_sol_in_bonding_curve = 30.0 + 0.01 * step;
    // Trades lie 20 seconds apart, oldest first. Step 0 is 1,000,000 ms before now and step 49 is
    // 20,000 ms before it, so none carries a future time.
    t.timestamp = now - (kTradesPerToken - step) * 20'000;
    trades.push_back(std::move(t));
  }
  return trades;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Each calculation is awaited before the next starts, so the printed rate is that of one caller,
// not of parallel work. A failed calculation only leaves the count lower.
runtime::Task<int> calculate_all() {
  int stored = 0;
  for (int token = 0; token < kTokens; ++token) {
    auto record = co_await cache::recalculate_cached_token(mint_of(token));
    stored += record.ok();
  }
  co_return stored;
}

// One newest-trade read per mint on the blocking pool, awaited in turn.
runtime::Task<int> probe_each(std::shared_ptr<database::Database> db) {
  int stored = 0;
  for (int token = 0; token < kTokens; ++token) {
    // The job owns a copy of the shared pointer and its own mint, so it does not depend on the
    // loop's variables while it runs on another thread.
    auto newest = co_await runtime::spawn_blocking(
        [db, mint = mint_of(token)] { return db->get_transactions_by_mint(mint, 1, std::nullopt); });
    // The order matters: ok() guards value(), and only a mint with at least one trade adds 1.
    stored += newest.ok() && !newest.value().empty();
  }
  co_return stored;
}

}  // namespace

int main() {
  std::string dir = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer,
  // and the database path can only be built after it.
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  const std::string path = dir + "/quorvel.db";
  auto opened = database::Database::open(path);
  if (!opened.ok()) {
    std::fprintf(stderr, "open failed: %s\n", opened.error().c_str());
    return 1;
  }
  // Shared ownership lets the blocking jobs of probe_each hold the database as well.
  auto db = std::make_shared<database::Database>(std::move(opened.value()));
  const std::int64_t now = runtime::synced_now_ms();
  std::vector<database::TokenMetadata> metadata;
  std::vector<database::RawTransaction> trades;
  for (int token = 0; token < kTokens; ++token) {
    database::TokenMetadata row;
    row.mint = mint_of(token);
    row.symbol = "T" + std::to_string(token);
    row.uri = "https://example.invalid/" + row.mint;
    row.fetched_at = now;
    metadata.push_back(std::move(row));
    // The mint is built again here because row has just been moved from.
    auto own = trades_of(mint_of(token), now);
    trades.insert(trades.end(), own.begin(), own.end());
  }
  (void)db->batch_insert_token_metadata(metadata);
  (void)db->batch_insert_raw_transactions(trades);

  runtime::ScopedRuntime runtime;
  // Gets the path of the file filled above, so the cache works on those same rows.
  if (!bench::serve_cache_reads_from_pool(path)) return 1;

  auto start = std::chrono::steady_clock::now();
  const int stored = runtime::block_on(calculate_all());
  // The rate below divides the successful calculations, not kTokens, by this time.
  const double calc_seconds = ms_since(start) / 1'000.0;
  std::printf("calculate_token_data: %d tokens of %d trades in %.2f s, %.0f calculations/s\n", stored,
              kTradesPerToken, calc_seconds, stored / calc_seconds);

  // Empties the cache outside the timed span, so that the reload does not start with records left
  // by the calculations.
  runtime::block_on(cache::clear_token_cache());
  start = std::chrono::steady_clock::now();
  const Status reloaded = runtime::block_on(cache::reload_cache_from_database());
  // Taken before the error is printed, so writing to stderr does not count as reload time.
  const double reload_ms = ms_since(start);
  if (!reloaded.ok()) std::fprintf(stderr, "reload: %s\n", reloaded.error().c_str());
  start = std::chrono::steady_clock::now();
  // The limit equals the number of trades prepared above, 10,000 times 50, so it leaves none of
  // them out.
  const auto every_trade = db->get_recent_transactions(static_cast<std::uint64_t>(kTokens) * kTradesPerToken);
  const double read_all_ms = ms_since(start);
  std::printf("cache reload: %d tokens of %d trades in %.1f ms (%.2f of the %.0f ms aim); one ordered read of all %zu "
              "trades %.1f ms; reload / read = %.1f\n",
              kTokens, kTradesPerToken, reload_ms, reload_ms / kAimReloadMs, kAimReloadMs,
              every_trade.ok() ? every_trade->size() : 0, read_all_ms, reload_ms / read_all_ms);

  start = std::chrono::steady_clock::now();
  // Runs on the cache as the reload left it, so this step must stay after the reload.
  const auto listed = runtime::block_on(cache::get_all_cached_tokens_validated());
  const double list_ms = ms_since(start);
  start = std::chrono::steady_clock::now();
  const int probed = runtime::block_on(probe_each(db));
  const double probe_ms = ms_since(start);
  std::printf("get_all_cached_tokens_validated: %zu tokens in %.1f ms (%.2f of the %.0f ms aim); one stored-trade "
              "read per mint: %d mints in %.1f ms; list / per-mint reads = %.3f\n",
              listed.size(), list_ms, list_ms / kAimListMs, kAimListMs, probed, probe_ms, list_ms / probe_ms);

  cache::set_pool_token_store_reads(nullptr);
  std::error_code ec;
  // The error_code overload reports a failed delete through ec instead of throwing, and the exit
  // code stays 0.
  std::filesystem::remove_all(dir, ec);
  return 0;
}
