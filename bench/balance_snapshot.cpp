// One balance snapshot over 10,000 closed and 50 open trades through the
// real pool and ledger, the open trades' tokens in the cache, logging to a
// file at the default level as the application does. Every balance request
// and buy check runs one. Prints the time per snapshot.
//
//   bench_balance_snapshot [snapshots]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include "cache/token_cache.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "wallet/balance_service.hpp"
#include "wallet/balance_snapshot.hpp"

namespace {

namespace runtime = quorvel::runtime;
using quorvel::database::DatabasePool;
using SteadyClock = std::chrono::steady_clock;

constexpr int kClosedTrades = 10'000;
// Also the number of distinct mints, since store_trades and cache_prices both number them from 0
// up to this.
constexpr int kOpenTrades = 50;

std::string mint_of(int n) { return "BenchMint" + std::to_string(n) + "pump"; }

// Writes through its own connection, opened without the create flag, so the pool must have made
// the file first.
void store_trades(const std::string& path) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  SQLite::Transaction transaction(db);
  SQLite::Statement insert(db,
                           "INSERT INTO trades (id, mint, symbol, name, amount_sol, buy_price, open_date, close_date, "
                           "status, mode, pnl, total_fees_sol, original_token_amount) "
                           "VALUES (?1, ?2, 'SYM', 'Name', 0.1, 0.00001, ?3, ?4, ?5, 'simulation', ?6, 0.001, ?7)");
  // Numbers 0 to 9,999 are closed trades and 10,000 to 10,049 open ones.
  for (int n = 0; n < kClosedTrades + kOpenTrades; ++n) {
    const bool open = n >= kClosedTrades;
    insert.bind(1, "trade_" + std::to_string(n));
    // Each mint gets 200 closed trades and exactly one open one: trade 10,007 lands on mint 7.
    // Every open trade thus finds its token among those cache_prices inserts.
    insert.bind(2, mint_of(n % kOpenTrades));
    insert.bind(3, 1'700'000'000'000 + n);
    if (open) {
      // An open trade has a NULL close date. Reset keeps bindings, so without this line the open
      // rows would inherit the last closed trade's date.
      insert.bind(4);
    } else {
      insert.bind(4, 1'700'000'100'000 + n);
    }
    insert.bind(5, open ? "open" : "closed");
    // Every third trade loses, so the closed ones hold 3,334 losses and 6,666 gains.
    insert.bind(6, n % 3 == 0 ? -0.01 : 0.02);
    // Matches the fixed amounts in the statement: 0.1 SOL at 0.00001 buys 10,000 tokens.
    insert.bind(7, 10'000.0);
    insert.exec();
    insert.reset();
  }
  transaction.commit();
}

runtime::Task<void> cache_prices() {
  for (int n = 0; n < kOpenTrades; ++n) {
    quorvel::records::TokenData token;
    token.mint = mint_of(n);
    // 20% above the stored buy price, so the open trades stand at a gain.
    token.current_price = 0.000012;
    co_await quorvel::cache::insert_cached_token(token.mint, token);
  }
}

// Sorts its own copy, so the caller's order stays. The values must not be empty, as size() - 1
// would wrap. The index is cut down, not rounded: with 50 values, p99 is 0.99 x 49 = 48.51, so
// index 48, the second largest.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0 and is raised to 1, so there is always a time to report.
  const int snapshots = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  std::string dir = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
  // mkdtemp replaces the X characters inside dir itself, so paths may be built from dir only after
  // this call.
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  const std::string path = dir + "/quorvel.db";
  (void)quorvel::logging::open_log_file(dir + "/quorvel.log");
  int status = 0;
  {
    // First in the block, so destroyed last, after the pool and service. The block closes before
    // the directory is removed.
    runtime::ScopedRuntime scoped;
    auto created = DatabasePool::create(path);
    if (!created.ok()) {
      std::fprintf(stderr, "pool: %s\n", created.error().c_str());
      return 1;
    }
    const auto pool = std::make_shared<const DatabasePool>(std::move(created).value());
    auto service = runtime::block_on(
        quorvel::wallet::BalanceService::create(*pool, quorvel::wallet::make_app_handle_slot(std::nullopt)));
    if (!service.ok()) {
      std::fprintf(stderr, "balance service: %s\n", service.error().c_str());
      return 1;
    }
    store_trades(path);
    runtime::block_on(cache_prices());
    const quorvel::wallet::BalanceContext context{pool, *service};

    std::vector<double> ms;
    for (int i = 0; i < snapshots; ++i) {
      // The time covers the block_on hand-over as well as the snapshot's own work.
      const auto started = SteadyClock::now();
      const auto snapshot = runtime::block_on(
          quorvel::wallet::calculate_balance_snapshot(context, quorvel::wallet::BalanceUpdate::manual_refresh()));
      ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - started).count());
      // A snapshot that saw other counts did different work, so its time would mean nothing; the
      // run stops and prints no percentiles.
      if (!snapshot.ok() || snapshot->closed_trades != kClosedTrades || snapshot->open_trades != kOpenTrades) {
        std::fprintf(stderr, "snapshot: %s\n", snapshot.ok() ? "wrong counts" : snapshot.error().c_str());
        status = 1;
        break;
      }
    }
    if (status == 0) {
      std::printf("%d snapshots over %d closed and %d open trades: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", snapshots,
                  kClosedTrades, kOpenTrades, percentile(ms, 0.50), percentile(ms, 0.99), percentile(ms, 1.0));
    }
  }
  std::error_code ec;
  // With the error code given, a failed removal neither throws nor changes the exit status.
  std::filesystem::remove_all(dir, ec);
  return status;
}
