// Cost of storing the token stream's trades and of the per-token reads the
// radar and the token cache make, on a file of 10,000 tokens and 1,000,000
// stored trades.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "runtime/synced_clock.hpp"

namespace {

using quorvel::database::Database;
using quorvel::database::QueryAccess;
using quorvel::database::RawTransaction;
using quorvel::database::TokenMetadata;

constexpr int kTokens = 10'000;
constexpr int kTradesPerToken = 100;
// 24 hours in milliseconds, the window of the join form. The radar file's trades start 20 hours
// back, so all of them fall inside it.
constexpr std::int64_t kDayMs = 86'400'000;

// A folder of its own, removed at exit.
class BenchFolder {
 public:
  BenchFolder() {
    std::string dir = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) != nullptr) path_ = dir;
  }
  // Uses the error_code overload because an exception leaving a destructor would end the program.
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The folder is built on first use. radar_file calls this while its own static is still being
// built, so the folder is complete first and therefore destroyed last, after the radar database
// has been closed.
BenchFolder& folder() {
  static BenchFolder f;
  return f;
}

std::string mint_of(int token) { return "Mint" + std::to_string(1'000'000 + token) + "pump"; }

// The caller chooses signature, mint and time; step only varies the other values, so equal
// arguments give equal rows.
RawTransaction trade(const std::string& signature, const std::string& mint, std::int64_t timestamp, int step) {
  RawTransaction t;
  t.signature = signature;
  t.mint = mint;
  t.trader_public_key = "Wallet" + std::to_string(step % 37);
  t.tx_type = step % 3 == 0 ? "sell" : "buy";
  t.token_amount = 1'000'000.0 + step;
  t.sol_amount = 0.05 + 0.001 * (step % 50);
  t.v_tokens_in_bonding_curve = 1.0e9 - step;
  t.v_sol_in_bonding_curve = 30.0 + 0.01 * step;
  // The price repeats every 40 steps, between 0.000000028 and 0.00000003892, while the market cap
  // on the next line keeps rising with step. The two are set independently here.
  t.price = 0.000000028 * (1.0 + 0.01 * (step % 40));
  t.market_cap_sol = 28.0 + 0.01 * step;
  t.pool = "pump";
  t.timestamp = timestamp;
  t.comprehensive_score = 40.0 + step % 20;
  return t;
}

// std::exit still runs the destructors of finished statics, so the temporary folder is removed on
// this path too.
Database open_or_die(const std::string& path) {
  auto db = Database::open(path);
  if (!db) {
    std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), db.error().c_str());
    std::exit(1);
  }
  return std::move(*db);
}

// The radar's file: every token fetched and traded within the last 20 hours.
Database& radar_file() {
  // Built once, on the first call, and then shared by the read benchmarks. They call radar_file
  // before their timing loop, so storing the million rows is not part of any figure.
  static Database db = [] {
    Database made = open_or_die(folder().file("radar.db"));
    const std::int64_t now = quorvel::runtime::synced_now_ms();
    std::vector<TokenMetadata> tokens;
    for (int i = 0; i < kTokens; ++i) {
      TokenMetadata m;
      m.mint = mint_of(i);
      m.name = "Token " + std::to_string(i);
      m.symbol = "T" + std::to_string(i);
      m.uri = "https://example.invalid/" + m.mint;
      // The added i gives every token its own fetch time, so an order by fetched_at has no ties.
      m.fetched_at = now - 20 * 3'600'000 + i;
      tokens.push_back(std::move(m));
    }
    (void)made.batch_insert_token_metadata(tokens);
    std::vector<RawTransaction> batch;
    // Steps form the outer loop, so rows are written in time order with the tokens interleaved,
    // and one token's trades lie far apart in insertion order.
    for (int step = 0; step < kTradesPerToken; ++step) {
      for (int i = 0; i < kTokens; ++i) {
        // Steps are 700 seconds apart. The last one, 99, falls 19.25 hours after the start, about
        // 45 minutes before now.
        const std::int64_t at = now - 20 * 3'600'000 + static_cast<std::int64_t>(step) * 700'000 + i;
        batch.push_back(trade("sig-" + std::to_string(i) + "-" + std::to_string(step), mint_of(i), at, step));
      }
      // Each step adds 10,000 rows, so a batch is written after every fifth step, 20 times in all.
      // The call after the loop would store a remainder if the constants no longer divided evenly.
      if (batch.size() >= 50'000) {
        (void)made.batch_insert_raw_transactions(batch);
        batch.clear();
      }
    }
    (void)made.batch_insert_raw_transactions(batch);
    return made;
  }();
  return db;
}

void BM_BatchInsertRawTransactions(benchmark::State& state) {
  // Each batch size has its own file, so rows stored for one size do not slow down another.
  Database db = open_or_die(folder().file("batch-" + std::to_string(state.range(0)) + ".db"));
  const auto size = static_cast<int>(state.range(0));
  // Runs on across iterations, so signatures do not repeat from one batch to the next.
  std::int64_t next = 0;
  for (auto _ : state) {
    // Building the rows is kept out of the measurement; only the insert is timed.
    state.PauseTiming();
    std::vector<RawTransaction> batch;
    for (int i = 0; i < size; ++i, ++next) {
      batch.push_back(trade("b" + std::to_string(next), mint_of(static_cast<int>(next % kTokens)), next, i));
    }
    state.ResumeTiming();
    auto stored = db.batch_insert_raw_transactions(batch);
    // A batch that is stored only in part also counts as a failure, because the rate below assumes
    // that every row was stored.
    if (!stored || *stored != batch.size()) state.SkipWithError("batch insert failed");
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * size,
                                                benchmark::Counter::kIsRate);
}
// UseRealTime bases the rates on wall time, so waiting for the disk counts, which CPU time would
// leave out.
BENCHMARK(BM_BatchInsertRawTransactions)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One statement per trade message, as the stream handler stores them.
void BM_InsertRawTransaction(benchmark::State& state) {
  Database db = open_or_die(folder().file("single.db"));
  std::int64_t next = 0;
  for (auto _ : state) {
    // Here the row is built inside the timed span, unlike in the batch benchmark, so its cost is
    // part of the figure.
    if (!db.insert_raw_transaction(trade("s" + std::to_string(next), mint_of(next % kTokens), next, 1))) {
      state.SkipWithError("insert failed");
    }
    ++next;
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InsertRawTransaction)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LiveTokensData(benchmark::State& state) {
  Database& db = radar_file();
  std::size_t tokens = 0;
  for (auto _ : state) {
    auto listed = db.get_live_tokens_data(185.0);
    if (!listed) state.SkipWithError(listed.error().c_str());
    tokens = listed->size();
  }
  state.counters["tokens"] = static_cast<double>(tokens);
  // Takes the list length of the last iteration as the length of every iteration.
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveTokensData)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same list by a join over every trade of the day with the repeats
// removed, the form the list does not use.
void BM_LiveTokensJoinForm(benchmark::State& state) {
  Database& db = radar_file();
  for (auto _ : state) {
    auto rows = db.execute_custom_query(
        "SELECT DISTINCT tm.mint, COALESCE(tm.symbol, 'UNK'), COALESCE(tm.name, 'Unknown'), COALESCE(tm.image, ''), "
        "tm.twitter, tm.telegram, tm.website FROM tokens_metadata tm INNER JOIN raw_transactions rt "
        "ON tm.mint = rt.mint WHERE rt.timestamp >= ?1 ORDER BY tm.fetched_at DESC",
        {quorvel::runtime::synced_now_ms() - kDayMs}, QueryAccess::ReadOnly);
    // Each token has 100 trades in the window, which DISTINCT folds into one row, so exactly
    // 10,000 rows must come back.
    if (!rows || rows->size() != kTokens) state.SkipWithError("join form failed");
  }
}
BENCHMARK(BM_LiveTokensJoinForm)->Unit(benchmark::kMillisecond)->UseRealTime();

// The per-token reads, each over a token picked in turn.
template <class Read>
void per_token(benchmark::State& state, Read read) {
  Database& db = radar_file();
  int token = 0;
  for (auto _ : state) {
    if (!read(db, mint_of(token))) state.SkipWithError("read failed");
    // 7919 shares no factor with 10,000, so the walk 0, 7919, 5838, 3757 and so on visits every
    // token once before it repeats, and neighbouring reads do not hit neighbouring tokens.
    token = (token + 7919) % kTokens;
  }
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LiveTokenDataByMint(benchmark::State& state) {
  per_token(state, [](Database& db, const std::string& mint) {
    auto t = db.get_live_token_data_by_mint(mint, 185.0);
    // A read that succeeds but finds no token counts as a failure, since every mint asked for is
    // in the file.
    return t.ok() && t->has_value();
  });
}
BENCHMARK(BM_LiveTokenDataByMint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TransactionsByMint(benchmark::State& state) {
  per_token(state, [](Database& db, const std::string& mint) {
    // The limit of 5000 lies far above the 100 stored trades, so the check on the next line can
    // ask for the exact count.
    auto rows = db.get_transactions_by_mint(mint, 5000, true);
    return rows.ok() && rows->size() == kTradesPerToken;
  });
}
BENCHMARK(BM_TransactionsByMint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ObvAndMaObv(benchmark::State& state) {
  per_token(state, [](Database& db, const std::string& mint) {
    auto obv = db.get_obv_and_ma_obv(mint, 14);
    // Both layers are tested: the call must succeed and it must also yield a value.
    return obv.ok() && obv->has_value();
  });
}
BENCHMARK(BM_ObvAndMaObv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TokenPriceStats(benchmark::State& state) {
  per_token(state, [](Database& db, const std::string& mint) { return db.get_token_price_stats(mint).has_value(); });
}
BENCHMARK(BM_TokenPriceStats)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Supplies main, which runs the benchmarks registered by the BENCHMARK lines above.
BENCHMARK_MAIN();
