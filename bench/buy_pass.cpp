// One buying pass over 1,000 and 10,000 cached tokens through the real token
// cache, pool, cooldown gates, buy criteria and Bollinger strategy: nine in
// ten tokens score under the floor; of the rest, ten reach the criteria and
// the strategy's check over 50 stored trades each (no buy signal), the
// others are blacklisted. Prints the milliseconds per pass with the
// validated list's database check of the cached mints, and without it (no
// token store published); then the strategy's check of one candidate at 50
// and 5,000 stored trades.
//
//   bench_buy_pass [passes per size]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "quiet_stdout.hpp"
#include "cache/pool_token_store.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_sources.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/global_pool.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "runtime/synced_clock.hpp"
#include "strategy/bollinger_strategy.hpp"
#include "strategy/config_cache.hpp"
#include "strategy/strategy_manager.hpp"
#include "trading/buy/buy_cooldown.hpp"
#include "trading/buy/global_buy_engine.hpp"

namespace {

namespace runtime = quorvel::runtime;
namespace strategy = quorvel::strategy;
namespace cache = quorvel::cache;
using quorvel::database::DatabasePool;
using quorvel::database::RawTransaction;

std::string mint_of(int size, int n) { return "BenchPass" + std::to_string(size) + "x" + std::to_string(n) + "pump"; }

constexpr int kReaching = 10;  // candidates per size that reach the strategy's check

// `count` trades of one wallet in 3 s frames from `start_ms`, a price that
// only rises: candles enough for the rule, and never its bounce.
std::vector<RawTransaction> rising_trades(const std::string& mint, std::int64_t start_ms, int count) {
  std::vector<RawTransaction> trades;
  for (int i = 0; i < count; ++i) {
    RawTransaction t;
    t.signature = mint + "-sig-" + std::to_string(i);
    t.mint = mint;
    t.trader_public_key = "BenchTrader";
    t.tx_type = "buy";
    t.sol_amount = 0.1;
    t.token_amount = 1000.0;
    t.price = 0.000001 * (1.0 + 0.001 * i);
    t.timestamp = t.timestamp_ms = start_ms + 3000LL * i;
    trades.push_back(std::move(t));
  }
  return trades;
}

runtime::Task<void> fill(int size, std::shared_ptr<const DatabasePool> pool) {
  std::vector<RawTransaction> trades;
  const std::int64_t now = quorvel::runtime::synced_now_ms();
  for (int n = 0; n < size; ++n) {
    const std::string mint = mint_of(size, n);
    const bool candidate = n % 10 == 0;
    const bool reaching = candidate && n / 10 < kReaching;
    if (reaching) {
      for (auto& t : rising_trades(mint, now - 3000LL * 60, 50)) trades.push_back(std::move(t));
    } else {
      RawTransaction t;
      t.signature = mint + "-sig";
      t.mint = mint;
      t.trader_public_key = "BenchTrader";
      t.tx_type = "buy";
      t.sol_amount = 0.1;
      t.price = 0.000001;
      t.timestamp = t.timestamp_ms = now;
      trades.push_back(std::move(t));
    }
    quorvel::records::TokenData token;
    token.mint = mint;
    // Above the strategy's threshold of 60 for those that reach it.
    token.comprehensive_score = reaching ? 61.0 + n / 10 : (candidate ? 50.0 : 10.0);
    token.current_market_cap = 10'000.0;
    token.last_transaction = now;
    co_await cache::insert_cached_token(mint, std::move(token));
    // 24 hours on the blacklist: held back by the gates.
    if (candidate && !reaching)
      co_await quorvel::trading::BUY_COOLDOWN_MANAGER.record_result(mint, quorvel::trading::buy_attempt::SpreadFailed{40.0});
  }
  (void)co_await pool->batch_insert_raw_transactions(std::move(trades));
}

// Microseconds per strategy check of a token with `count` stored trades;
// the first check is left out of the figure.
double us_per_check(const std::shared_ptr<const DatabasePool>& pool, int count, int checks) {
  const std::string mint = "BenchCheck" + std::to_string(count) + "pump";
  const std::int64_t now = quorvel::runtime::synced_now_ms();
  (void)runtime::block_on(pool->batch_insert_raw_transactions(rising_trades(mint, now - 3000LL * count, count)));
  const strategy::BollingerStrategy bollinger(quorvel::config::default_strategy_configs().strategies.at("bollinger"));
  quorvel::records::TokenData token;
  token.mint = mint;
  token.comprehensive_score = 70.0;
  token.current_market_cap = 10'000.0;
  (void)runtime::block_on(bollinger.should_buy_with_snapshot(token, *pool));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < checks; ++i) (void)runtime::block_on(bollinger.should_buy_with_snapshot(token, *pool));
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / checks;
}

double ms_per_pass(const quorvel::trading::BuyEngineHandles& handles, int passes) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i) (void)runtime::block_on(quorvel::trading::GlobalBuyEngine::process_tokens_by_priority(handles));
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / passes;
}

int run(int passes) {
  auto created = DatabasePool::create(std::string(std::getenv("QUORVEL_DATA_DIR")) + "/quorvel.db");
  if (!created.ok()) {
    std::fprintf(stderr, "pool: %s\n", created.error().c_str());
    return 1;
  }
  // Published as the application publishes it: the configuration cache
  // reloads through it.
  quorvel::database::set_database_pool(*created);
  auto pool = std::make_shared<const DatabasePool>(*created);
  quorvel::config::GlobalTradingConfig stored;
  stored.timeframe_mode = quorvel::config::TimeframeMode::Timeframe;
  stored.timeframe_seconds = 3;
  if (!runtime::block_on(pool->save_global_trading_config(stored)).ok()) return 1;
  (void)strategy::CONFIG_CACHE.publish(strategy::ConfigCache::create(3600));
  quorvel::config::TradingConfiguration config = quorvel::config::default_strategy_configs();
  config.global_config = stored;
  config.active_strategy = "bollinger";
  auto manager = std::make_shared<strategy::StrategyManager>(pool);
  if (!runtime::block_on(manager->load_strategies(config)).ok()) return 1;

  quorvel::trading::BuyEngineHandles handles;
  handles.db_pool = pool;
  handles.trading_config = std::make_shared<runtime::AsyncMutex<quorvel::config::TradingConfiguration>>(config);
  handles.price_bus = std::make_shared<strategy::PriceBus>();
  handles.strategy_params = std::make_shared<runtime::AsyncMutex<quorvel::config::StrategyParameters>>();
  handles.strategy_manager = manager;
  quorvel::logging::set_level(quorvel::logging::Level::Error);

  std::vector<std::string> lines;
  {
  // The criteria print their refusals.
  const quorvel::bench::QuietStdout quiet;
  for (const int size : {1'000, 10'000}) {
    runtime::block_on(cache::clear_token_cache());
    runtime::block_on(fill(size, pool));
    cache::set_pool_token_store_reads(std::make_shared<cache::PoolTokenStore>(*created));
    (void)runtime::block_on(quorvel::trading::GlobalBuyEngine::process_tokens_by_priority(handles));  // first reads
    const double checked = ms_per_pass(handles, passes);
    cache::set_pool_token_store_reads(nullptr);
    const double unchecked = ms_per_pass(handles, passes);
    char line[256];
    std::snprintf(line, sizeof line,
                  "%6d cached tokens (%d candidates, %d reach the strategy's check): %8.3f ms per pass with the "
                  "database check (aim: under %s), %8.3f ms without",
                  size, size / 10, kReaching, checked, size == 1'000 ? "1 ms" : "5 ms", unchecked);
    lines.emplace_back(line);
  }
  for (const int count : {50, 5'000}) {
    char line[160];
    std::snprintf(line, sizeof line, "strategy check, %5d stored trades: %8.1f us per check (aim: under 200 us)", count,
                  us_per_check(pool, count, std::max(10, passes * 5)));
    lines.emplace_back(line);
  }
  }
  for (const auto& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::atoi(argv[1]) : 20;
  std::string dir = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  ::setenv("QUORVEL_DATA_DIR", dir.c_str(), 1);
  int rc = 0;
  {
    runtime::ScopedRuntime scoped;
    rc = run(passes);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
