// calculate_portfolio_stats on a real pool over 20,000 trades, 5,000 of them
// closed, as every "analytics-update" runs it. Prints the milliseconds per
// call (the statistics' own standard-output lines go to /dev/null).
//
//   bench_portfolio_stats [calls]
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "database/pool/database_pool.hpp"
#include "runtime/runtime.hpp"
#include "stats/portfolio_calculation.hpp"

namespace {

using quorvel::database::DatabasePool;
using SteadyClock = std::chrono::steady_clock;
namespace runtime = quorvel::runtime;

// Trades are told apart by index: 0 to 4,999 are closed, 5,000 to 5,999 partial, and the remaining
// 14,000 open.
constexpr int kTrades = 20'000;
constexpr int kClosed = 5'000;
constexpr int kPartial = 1'000;

// Opens its own connection without the create flag, so the pool must have made the file and its
// trades table first. All rows go in one transaction, which rolls back if an insert throws.
void seed(const std::string& path) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  SQLite::Transaction transaction(db);
  SQLite::Statement insert(db,
                           "INSERT INTO trades (id, mint, symbol, name, amount_sol, buy_price, open_date, close_date, "
                           "status, mode, strategy, pnl, net_pnl, final_pnl, realized_pnl, total_fees_sol, "
                           "take_profit_mode) VALUES (?1, ?2, 'SYM', 'Name', ?3, 0.0001, ?4, ?5, ?6, 'simulation', "
                           "?7, ?8, ?8, ?9, ?10, 0.0005, ?11)");
  const char* strategies[] = {"rsi", "macd", "bollinger", "momentum", "conservative"};
  for (int i = 0; i < kTrades; ++i) {
    const bool closed = i < kClosed;
    const bool partial = !closed && i < kClosed + kPartial;
    // As 37 shares no factor with 200, each run of 200 trades takes every value from -0.090 to
    // 0.109 once: trade 0 gets -0.090, trade 3 gets (111 - 90) / 1000 = 0.021.
    const double pnl = ((i * 37) % 200 - 90) / 1000.0;
    // Openings lie one minute apart, which also keeps the ids built from them distinct.
    const std::int64_t opened = 1'700'000'000'000 + std::int64_t{i} * 60'000;
    insert.bind(1, "trade_" + std::to_string(opened));
    insert.bind(2, "Mint" + std::to_string(i % 3'000) + "pump");
    insert.bind(3, 0.05 + (i % 10) * 0.01);
    insert.bind(4, opened);
    if (closed) {
      insert.bind(5, opened + 600'000);
    } else {
      // Binds NULL. Resetting a statement keeps its bindings, so without this trade 5,000 would
      // inherit the close date of trade 4,999.
      insert.bind(5);
    }
    insert.bind(6, closed ? "closed" : partial ? "partial" : "open");
    insert.bind(7, strategies[i % 5]);
    insert.bind(8, pnl);
    if (closed) {
      insert.bind(9, pnl);
    } else {
      insert.bind(9);
    }
    insert.bind(10, partial ? pnl / 2 : 0.0);
    insert.bind(11, i % 4 == 0 ? "partial_steps" : "sell_all");
    insert.exec();
    insert.reset();
  }
  transaction.commit();
}

}  // namespace

int main(int argc, char** argv) {
  // At least one call, even when the argument is not a number and atoi gives 0, since the figures
  // at the end read the first, middle and last times.
  const int calls = std::max(1, argc > 1 ? std::atoi(argv[1]) : 20);

  std::string dir = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
  // Replaces the X's in place, so the path of the database can only be built afterwards.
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
    seed(path);

    // Empties the buffer while it still leads to the real output; text left in it would end up in
    // /dev/null.
    std::fflush(stdout);
    const int terminal = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    (void)::dup2(null, STDOUT_FILENO);
    std::vector<double> ms;
    std::size_t points = 0;
    for (int c = 0; c < calls; ++c) {
      const auto started = SteadyClock::now();
      const auto stats = runtime::block_on(quorvel::stats::calculate_portfolio_stats(pool));
      ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - started).count());
      // A failed call is still timed but leaves the number of points as it was.
      if (stats.ok()) points = stats->portfolio_evolution.size();
    }
    // Lines still buffered from the timed calls must go out before the descriptor is restored, or
    // they would appear among the figures.
    std::fflush(stdout);
    (void)::dup2(terminal, STDOUT_FILENO);
    ::close(null);
    ::close(terminal);
    std::sort(ms.begin(), ms.end());
    std::printf("calculate_portfolio_stats over %d trades (%d closed), %zu curve points, %d calls:\n", kTrades, kClosed,
                points, calls);
    std::printf("  median %.1f ms per call, fastest %.1f ms, slowest %.1f ms\n", ms[ms.size() / 2], ms.front(),
                ms.back());
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
