// The chart view's reads through a real pool and the App's handles, answers
// written as JSON as the bridge sends them: get_chart_data ("1m", then the
// last 200 candles) over a token's 5,000 trades, and
// get_recent_transactions_by_mint with limit 999,999 over another token's
// 100,000 trades. Prints milliseconds per call, p50 and p99.
//
//   bench_chart_reads [calls]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "commands/chart_commands.hpp"
#include "commands/token_queries.hpp"
#include "database/pool/database_pool.hpp"
#include "runtime/runtime.hpp"
#include "utils/json/convert.hpp"

namespace {

using SteadyClock = std::chrono::steady_clock;
namespace runtime = quorvel::runtime;

// Trades sit 7 s apart, so 5,000 of them span 34,993 s, about 583 minutes. That gives far more
// one-minute candles than the 200 the limited call asks for.
constexpr int kChartTrades = 5'000;
constexpr int kListedTrades = 100'000;
constexpr std::int64_t kStart = 1'767'225'600'000;

// Writes through a connection of its own, past the pool. The pool must have been created on this
// path first: the open mode does not create a missing file, and nothing here creates the table.
void seed(const std::string& path, const std::string& mint, int count) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  // One transaction spans all the rows; without it SQLite would commit every insert separately,
  // which is slow for 100,000 of them. Leaving before the commit rolls everything back.
  SQLite::Transaction transaction(db);
  SQLite::Statement insert(db,
                           "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, "
                           "sol_amount, v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, "
                           "pool, timestamp, comprehensive_score) VALUES (?1, ?2, 'Trader', ?3, 1000.0, ?4, 1.0, 1.0, "
                           "?5, 30.0, 'pump', ?6, 55.0)");
  for (int i = 0; i < count; ++i) {
    insert.bind(1, mint + "-" + std::to_string(i));
    insert.bind(2, mint);
    insert.bind(3, i % 3 == 0 ? "sell" : "buy");
    insert.bind(4, 0.1 + (i % 7) * 0.01);
    // The price climbs from 0.00000003 at i = 0 to twice that at i = 100, then starts over, so
    // neighbouring trades differ.
    insert.bind(5, 0.00000003 * (1.0 + (i % 101) / 100.0));
    insert.bind(6, kStart + std::int64_t{i} * 7'000);
    insert.exec();
    // A statement that has run must be reset before new values can be bound to it.
    insert.reset();
  }
  transaction.commit();
}

// Milliseconds of each of `calls` runs of `work`, sorted.
std::vector<double> timed(int calls, const std::function<std::size_t()>& work, std::size_t& size) {
  std::vector<double> ms;
  for (int c = 0; c < calls; ++c) {
    const auto started = SteadyClock::now();
    size = work();
    ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - started).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms;
}

// Nearest rank over values already sorted in ascending order. There must be at least one, because
// size() - 1 would wrap on an empty list. For 50 values, p = 0.99 gives 0.99 * 49 + 0.5 = 49.01,
// so index 49, the slowest call.
double percentile(const std::vector<double>& sorted, double p) {
  const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

void report(const char* what, const std::vector<double>& ms, std::size_t bytes) {
  std::printf("%s: p50 %.1f ms, p99 %.1f ms per call (%zu calls, %zu bytes of JSON)\n", what, percentile(ms, 0.5),
              percentile(ms, 0.99), ms.size(), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0 in atoi; the floor of one keeps percentile away from an
  // empty list.
  const int calls = std::max(1, argc > 1 ? std::atoi(argv[1]) : 50);
  std::string dir = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
  // mkdtemp writes the final name over the X's in dir, so path can only be built afterwards.
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  const std::string path = dir + "/quorvel.db";
  {
    runtime::ScopedRuntime scoped;
    auto created = quorvel::database::DatabasePool::create(path);
    if (!created.ok()) {
      std::fprintf(stderr, "pool: %s\n", created.error().c_str());
      return 1;
    }
    seed(path, "ChartMint", kChartTrades);
    seed(path, "ListedMint", kListedTrades);
    quorvel::app::App app;
    app.db_pool = std::make_shared<quorvel::database::DatabasePool>(std::move(created).value());
    // The commands are given no pool; they find it through this global App, which must be set
    // before the first call.
    quorvel::app_access::set_global_app(std::make_shared<runtime::AsyncMutex<quorvel::app::App>>(std::move(app)));

    std::size_t bytes = 0;
    const auto chart = [](std::optional<std::uint64_t> limit) {
      return [limit] {
        const auto data = runtime::block_on(quorvel::commands::get_chart_data("ChartMint", "1m", limit));
        return data.ok() ? data->to_json().size() : 0;
      };
    };
    report("get_chart_data 1m over 5,000 trades", timed(calls, chart(std::nullopt), bytes), bytes);
    report("get_chart_data 1m limit 200 over 5,000 trades", timed(calls, chart(200), bytes), bytes);
    const auto listed = [] {
      const auto rows =
          runtime::block_on(quorvel::commands::get_recent_transactions_by_mint("ListedMint", 999'999, std::nullopt));
      return rows.ok() ? quorvel::utils::json::to_text(*rows).size() : 0;
    };
    // A tenth of the calls, but at least one: 50 become 5, whose p99 is index 4, the slowest.
    report("get_recent_transactions_by_mint limit 999,999 over 100,000 trades",
           timed(std::max(1, calls / 10), listed, bytes), bytes);
    quorvel::app_access::clear_global_app();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
