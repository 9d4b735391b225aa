// Resident memory of the live road's state: 1,000,000 stored trades of 10,000
// tokens on a SQLite file, the pool's workers on it, the token cache
// reloaded with all 10,000 records and each token's running figures, which
// its newest trade through the radar's road starts. Prints the process's
// resident set at each step, and the final one against the 300 MB aim.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cache/cache_reload.hpp"
#include "cache/token_cache.hpp"
#include "cache_reads_pool.hpp"
#include "database/database.hpp"
#include "radar/radar_transaction.hpp"
#include "runtime/runtime.hpp"
#include "runtime/synced_clock.hpp"

namespace {

using namespace quorvel;
using quorvel::runtime::Status;

constexpr int kTokens = 10'000;
constexpr int kTradesPerToken = 100;
constexpr double kAimMb = 300.0;

struct Resident {
  double mb = 0.0;
  double peak_mb = 0.0;
};

Resident resident() {
  Resident r;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) r.mb = std::stod(line.substr(6)) / 1000.0;
    if (line.rfind("VmHWM:", 0) == 0) r.peak_mb = std::stod(line.substr(6)) / 1000.0;
  }
  return r;
}

void print(const char* moment, const Resident& r) {
  std::printf("%-52s resident %7.1f MB   peak %7.1f MB\n", moment, r.mb, r.peak_mb);
}

std::string mint_of(int token) { return "Mint" + std::to_string(1'000'000 + token) + "pump"; }

database::RawTransaction trade_of(int token, int step, std::int64_t now) {
  database::RawTransaction t;
  t.mint = mint_of(token);
  t.signature = t.mint + "-" + std::to_string(step);
  t.trader_public_key = "Wallet" + std::to_string((token + step) % 211);
  t.tx_type = step % 3 == 0 ? "sell" : "buy";
  t.sol_amount = 0.05 + 0.001 * (step % 50);
  t.price = 0.00000003 * (1.0 + 0.01 * step);
  t.token_amount = t.sol_amount / t.price;
  t.v_tokens_in_bonding_curve = 1e9 - t.token_amount;
  t.v_sol_in_bonding_curve = 30.0 + 0.01 * step;
  t.market_cap_sol = t.price * 1e9;
  t.pool = "pump";
  t.timestamp = now - (kTradesPerToken - step) * 5'000;
  return t;
}

// One token's trades, written in batches so that the whole set is never held.
void store_token(database::Database& db, int token, std::int64_t now) {
  const std::string mint = mint_of(token);
  database::TokenMetadata row;
  row.mint = mint;
  row.name = "Token " + std::to_string(token);
  row.symbol = "T" + std::to_string(token);
  row.uri = "https://example.invalid/" + mint;
  row.fetched_at = now;
  row.dev_address = "Dev" + std::to_string(token);
  row.total_supply = 1e9;
  (void)db.insert_token_metadata(row);
  std::vector<database::RawTransaction> trades;
  for (int step = 0; step < kTradesPerToken; ++step) trades.push_back(trade_of(token, step, now));
  (void)db.batch_insert_raw_transactions(trades);
}

}  // namespace

int main() {
  std::string dir = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  const std::string path = dir + "/quorvel.db";
  print("start", resident());
  const std::int64_t now = runtime::synced_now_ms();
  {
    auto db = database::Database::open(path);
    if (!db.ok()) {
      std::fprintf(stderr, "open failed: %s\n", db.error().c_str());
      return 1;
    }
    for (int token = 0; token < kTokens; ++token) store_token(db.value(), token, now);
  }
  print("1,000,000 trades stored (writing connection closed)", resident());

  runtime::ScopedRuntime runtime;
  if (!bench::serve_cache_reads_from_pool(path)) return 1;
  const Status reloaded = runtime::block_on(cache::reload_cache_from_database());
  if (!reloaded.ok()) std::fprintf(stderr, "reload: %s\n", reloaded.error().c_str());
  const std::uint64_t cached = cache::token_cache()->entry_count();
  std::printf("%llu cached tokens\n", static_cast<unsigned long long>(cached));
  print("pool open, cache reloaded", resident());

  // The newest trade of each token through the radar's road, as when the
  // stream has just stored it: every token then holds its running figures.
  for (int token = 0; token < kTokens; ++token) {
    const Status processed =
        runtime::block_on(radar::process_radar_transaction(trade_of(token, kTradesPerToken - 1, now)));
    if (!processed.ok()) std::fprintf(stderr, "road: %s\n", processed.error().c_str());
  }
  const Resident live = resident();
  print("each token's newest trade through the radar's road", live);
  std::printf("resident %.1f MB: %.2f of the %.0f MB aim\n", live.mb, live.mb / kAimMb, kAimMb);

  cache::set_pool_token_store_reads(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
