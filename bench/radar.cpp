// The radar's hot paths over a real pool on a SQLite file, each with its aim:
// the processing of one stored trade (which the stream awaits for every
// message) for tokens of 50, 5,000 and 50,000 stored trades, each against the
// cost for 50 (the aim is the same cost whatever the history; the first trade
// of a token, which reads that history, is shown apart), the 10 s
// live-update pass over a full cache, and the building of the radar's
// whole-list pushes with their size.
//
//   bench_radar [--tokens N]   N cached tokens for the pass (default 10000)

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
#include <nlohmann/json.hpp>

#include "cache/pool_token_store.hpp"
#include "cache/token_cache.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/global_pool.hpp"
#include "events/event_emitter.hpp"
#include "radar/live_updates.hpp"
#include "radar/radar_token_json.hpp"
#include "radar/radar_transaction.hpp"
#include "runtime/blocking.hpp"
#include "runtime/runtime.hpp"
#include "runtime/synced_clock.hpp"
#include "shell/bridge_server.hpp"
#include "utils/json/writer.hpp"

namespace {

using namespace quorvel;
using quorvel::runtime::Status;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes every event and keeps the size of the last "cache-tokens-updated".
class SizingEmitter final : public events::EventEmitter {
 public:
  Status emit(std::string_view event, const nlohmann::json& payload) const override {
    if (event == "cache-tokens-updated") last_update_bytes = payload.dump().size();
    return {};
  }
  Status emit(std::string_view event, const events::JsonText& payload) const override {
    if (event == "cache-tokens-updated") last_update_bytes = payload.text.size();
    return {};
  }
  mutable std::size_t last_update_bytes = 0;
};

class Bench {
 public:
  explicit Bench(const std::filesystem::path& file) : path_(file.string()) {
    std::filesystem::remove(file);
    auto created = database::DatabasePool::create(path_);
    if (!created.ok()) {
      std::fprintf(stderr, "pool: %s\n", created.error().c_str());
      std::exit(1);
    }
    pool_.emplace(std::move(created).value());
    database::set_database_pool(*pool_);
    cache::set_pool_token_store_reads(std::make_shared<cache::PoolTokenStore>(*pool_));
    events::set_event_emitter(events_);
    db_ = std::make_unique<SQLite::Database>(path_, SQLite::OPEN_READWRITE);
    db_->setBusyTimeout(10'000);
  }

  // `trades` stored trades of a new token, the newest last; its signatures are "<mint>-<i>".
  void add_token(const std::string& mint, std::size_t trades, std::int64_t newest_age_ms) {
    SQLite::Transaction transaction(*db_);
    SQLite::Statement meta(*db_, "INSERT INTO tokens_metadata (mint, name, symbol, uri, fetched_at) VALUES (?, ?, ?, ?, ?)");
    meta.bind(1, mint);
    meta.bind(2, "Bench " + mint);
    meta.bind(3, "BNCH");
    meta.bind(4, "https://example.invalid/" + mint);
    meta.bind(5, now_);
    meta.exec();
    SQLite::Statement trade(*db_,
                            "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, "
                            "sol_amount, v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, "
                            "pool, timestamp) VALUES (?, ?, ?, ?, ?, ?, 1e9, 30, ?, ?, 'pump', ?)");
    for (std::size_t i = 0; i < trades; ++i) {
      const double price = 0.00003 * (1.0 + 0.001 * static_cast<double>(i % 97));
      trade.bind(1, fmt::format("{}-{}", mint, i));
      trade.bind(2, mint);
      trade.bind(3, fmt::format("Trader{}", i % 37));
      trade.bind(4, i % 3 == 2 ? "sell" : "buy");
      trade.bind(5, 0.5 / price);
      trade.bind(6, 0.5);
      trade.bind(7, price);
      trade.bind(8, price * 1e9);
      trade.bind(9, now_ - newest_age_ms - static_cast<std::int64_t>(trades - 1 - i) * 250);
      trade.exec();
      trade.reset();
    }
    transaction.commit();
  }

  // A new trade of `mint`, stored as the stream stores it before the radar takes it.
  database::RawTransaction store_trade(const std::string& mint, std::size_t i) {
    database::RawTransaction tx;
    tx.signature = fmt::format("{}-new-{}", mint, i);
    tx.mint = mint;
    tx.trader_public_key = fmt::format("Trader{}", i % 37);
    tx.tx_type = i % 3 == 2 ? "sell" : "buy";
    tx.price = 0.00003 * (1.0 + 0.001 * static_cast<double>(i % 97));
    tx.sol_amount = 0.5;
    tx.token_amount = 0.5 / tx.price;
    tx.timestamp = now_ - 999 + static_cast<std::int64_t>(i);
    SQLite::Statement trade(*db_,
                            "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, "
                            "sol_amount, v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, "
                            "pool, timestamp) VALUES (?, ?, ?, ?, ?, ?, 1e9, 30, ?, ?, 'pump', ?)");
    trade.bind(1, tx.signature);
    trade.bind(2, mint);
    trade.bind(3, tx.trader_public_key);
    trade.bind(4, tx.tx_type);
    trade.bind(5, tx.token_amount);
    trade.bind(6, tx.sol_amount);
    trade.bind(7, tx.price);
    trade.bind(8, tx.price * 1e9);
    trade.bind(9, tx.timestamp);
    trade.exec();
    return tx;
  }

  // One call for each stored trade of tokens of each history length, in
  // turns, so that the machine's slow moments fall on every length alike;
  // the first call of a token also reads its history, and is shown apart.
  // Timed inside one task, as a lane runs the radar's step for each of its
  // trades, in the lanes' form: the trade's score write is left queued, and
  // settled once the call is timed, as the lane settles it after its next road.
  void process_transactions(const std::vector<std::size_t>& histories, std::size_t calls) {
    std::vector<std::string> mints;
    for (const std::size_t trades : histories) {
      mints.push_back(fmt::format("TxBench{}", trades));
      add_token(mints.back(), trades, 1'000);
    }
    const auto per_mint = runtime::block_on(timed_calls(mints, calls));
    double first_mean_ms = 0;
    double first_p50_ms = 0;
    for (std::size_t m = 0; m < mints.size(); ++m) {
      std::vector<double> timed(per_mint[m].begin() + 1, per_mint[m].end());
      double timed_ms = 0;
      for (const double ms : timed) timed_ms += ms;
      std::sort(timed.begin(), timed.end());
      const auto at = [&](double q) { return timed[std::min(timed.size() - 1, std::size_t(q * timed.size()))]; };
      const double mean_ms = timed_ms / static_cast<double>(calls);
      std::printf("radar step of a stored trade, %6zu stored trades: first %7.3f ms, then %8.1f tx/s   "
                  "p50 %7.3f ms (aim under 0.1)   p99 %7.3f ms",
                  histories[m], per_mint[m].front(), 1000.0 / mean_ms, at(0.50), at(0.99));
      if (m == 0) {
        first_mean_ms = mean_ms;
        first_p50_ms = at(0.50);
      } else {
        std::printf("   %.2f x the cost at %zu trades, %.2f x at p50 (aim at most 1.5)", mean_ms / first_mean_ms,
                    histories[0], at(0.50) / first_p50_ms);
      }
      std::printf("\n");
    }
  }

  runtime::Task<std::vector<std::vector<double>>> timed_calls(std::vector<std::string> mints, std::size_t calls) {
    std::vector<std::vector<double>> per_mint(mints.size());
    for (std::size_t i = 0; i <= calls; ++i) {
      for (std::size_t m = 0; m < mints.size(); ++m) {
        const database::RawTransaction tx =
            co_await runtime::spawn_blocking([&] { return store_trade(mints[m], i); });
        const auto start = Clock::now();
        auto handled = co_await radar::process_radar_transaction_queued(tx);
        per_mint[m].push_back(ms_since(start));
        if (!handled.status.ok()) std::fprintf(stderr, "process: %s\n", handled.status.error().c_str());
        if (handled.settling) co_await std::move(*handled.settling);
      }
    }
    co_return per_mint;
  }

  void live_updates(std::size_t tokens) {
    runtime::block_on(cache::clear_token_cache());
    for (std::size_t i = 0; i < tokens; ++i) {
      const std::string mint = fmt::format("Live{:06}", i);
      add_token(mint, 1, 60'000);
      records::TokenData record;
      record.mint = mint;
      record.comprehensive_score = static_cast<double>(i % 100);
      runtime::block_on(cache::insert_cached_token(mint, record));
    }
    auto app = std::make_shared<SizingEmitter>();
    // The first pass after the rows were written reads them from the file.
    auto start = Clock::now();
    (void)runtime::block_on(radar::process_live_updates(app));
    std::printf("process_live_updates, %zu cached tokens, first pass: %.1f ms\n", tokens, ms_since(start));
    start = Clock::now();
    (void)runtime::block_on(radar::process_live_updates(app));
    std::printf("process_live_updates, %zu cached tokens, steady pass: %.1f ms (aim under 100)\n", tokens,
                ms_since(start));

    // 100 tokens stop trading, 100 new ones start.
    db_->exec(fmt::format("UPDATE raw_transactions SET timestamp = {} WHERE mint < 'Live{:06}'", now_ - 25LL * 3'600'000, 100));
    for (std::size_t i = 0; i < 100; ++i) add_token(fmt::format("Added{:04}", i), 5, 10'000);
    start = Clock::now();
    (void)runtime::block_on(radar::process_live_updates(app));
    std::printf(
        "process_live_updates, %zu cached tokens, 100 added and 100 removed: %.1f ms (aim under 300; push of %zu "
        "bytes)\n",
        tokens, ms_since(start), app->last_update_bytes);
  }

  // The two whole-list pushes, against the bridge's cap on a page's unsent frames.
  static void list_payloads(std::size_t rows) {
    std::vector<records::TokenData> tokens(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      auto& t = tokens[i];
      t.mint = fmt::format("So1anaMint{:034}", i);
      t.symbol = "SYM";
      t.name = "A token name";
      t.image = "https://example.invalid/image.png";
      t.price_formatted = "$0.00001234";
      t.market_cap_formatted = "$12.3K";
      t.comprehensive_score = 55.5;
      t.liquidity_usd = 1234.5;
      t.holder_count = 42;
      t.macd_signal = "bullish";
      t.rsi_value = 61.2;
      t.boll_upper = 0.0000131;
      t.obv_value = 1234.0;
    }
    const double cap_mib = static_cast<double>(shell::ServerOptions{}.max_queued_bytes) / (1024.0 * 1024.0);
    const auto print = [&](const char* event, const auto& write_rows) {
      // The fastest of a few builds, each into a new text as a push makes it.
      double best_ms = 0;
      std::size_t bytes = 0;
      for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        std::string text;
        utils::json::TextWriter w(text);
        radar::begin_token_list_payload(w, rows);
        w.key("tokens");
        write_rows(w, tokens);
        w.end_object();
        const double ms = ms_since(start);
        if (run == 0 || ms < best_ms) best_ms = ms;
        bytes = text.size();
      }
      std::printf("\"%s\" of %zu rows: %zu bytes (%.1f MiB of the %.0f MiB cap), built in %.1f ms: %.0f MB/s (aim at "
                  "least 200)\n",
                  event, rows, bytes, static_cast<double>(bytes) / (1024.0 * 1024.0), cap_mib, best_ms,
                  static_cast<double>(bytes) / 1e3 / best_ms);
    };
    print("cache-tokens-updated", radar::write_radar_token_rows);
    print("cache-radar-sync", radar::write_radar_token_rows_with_indicators);
  }

 private:
  std::string path_;
  std::optional<database::DatabasePool> pool_;
  std::unique_ptr<SQLite::Database> db_;
  std::shared_ptr<SizingEmitter> events_ = std::make_shared<SizingEmitter>();
  std::int64_t now_ = runtime::synced_now_ms();
};

}  // namespace

int main(int argc, char** argv) {
  std::size_t tokens = 10'000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--tokens") tokens = std::stoul(argv[++i]);
  }
  const auto folder = std::filesystem::temp_directory_path() / "quorvel_bench_radar";
  std::filesystem::create_directories(folder);
  runtime::ScopedRuntime runtime;
  {
    Bench bench(folder / "radar.db");
    bench.process_transactions({50, 5'000, 50'000}, 400);
    bench.live_updates(tokens);
    Bench::list_payloads(10'000);
  }
  database::clear_database_pool();
  cache::set_pool_token_store_reads(nullptr);
  events::set_event_emitter(nullptr);
  return 0;
}
