// One buying pass over 1,000 and 10,000 cached tokens through the real token
// cache, pool and cooldown gates: nine in ten tokens score under the floor,
// the rest are blacklisted, so no candidate reaches the buy criteria. Prints
// the milliseconds per pass with the validated list's database check of the
// cached mints, and without it (no token store published).
//
//   bench_buy_pass [passes per size]
#include <stdlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cache/pool_token_store.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_sources.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "runtime/synced_clock.hpp"
#include "strategy/buy_cooldown.hpp"
#include "strategy/global_buy_engine.hpp"
#include "strategy/strategy_manager.hpp"

namespace {

namespace runtime = quorvel::runtime;
namespace strategy = quorvel::strategy;
namespace cache = quorvel::cache;
using quorvel::database::DatabasePool;
using quorvel::database::RawTransaction;

std::string mint_of(int size, int n) { return "BenchPass" + std::to_string(size) + "x" + std::to_string(n) + "pump"; }

// Standard output goes nowhere while the gates are set up: every recorded
// result prints its line.
class QuietStdout {
 public:
  QuietStdout() : saved_(::dup(1)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

runtime::Task<void> fill(int size, std::shared_ptr<const DatabasePool> pool) {
  std::vector<RawTransaction> trades;
  const std::int64_t now = quorvel::runtime::synced_now_ms();
  for (int n = 0; n < size; ++n) {
    const std::string mint = mint_of(size, n);
    RawTransaction t;
    t.signature = mint + "-sig";
    t.mint = mint;
    t.trader_public_key = "BenchTrader";
    t.tx_type = "buy";
    t.sol_amount = 0.1;
    t.price = 0.000001;
    t.timestamp = t.timestamp_ms = now;
    trades.push_back(std::move(t));
    cache::TokenData token;
    token.mint = mint;
    token.comprehensive_score = n % 10 == 0 ? 50.0 : 10.0;
    token.last_transaction = now;
    co_await cache::insert_cached_token(mint, std::move(token));
    // 24 hours on the blacklist: every candidate is held back by the gates.
    if (n % 10 == 0) co_await strategy::BUY_COOLDOWN_MANAGER.record_result(mint, strategy::buy_attempt::SpreadFailed{40.0});
  }
  (void)co_await pool->batch_insert_raw_transactions(std::move(trades));
}

double ms_per_pass(const strategy::BuyEngineHandles& handles, int passes) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i) (void)runtime::block_on(strategy::GlobalBuyEngine::process_tokens_by_priority(handles));
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / passes;
}

int run(int passes) {
  auto created = DatabasePool::create(std::string(std::getenv("QUORVEL_DATA_DIR")) + "/quorvel.db");
  if (!created.ok()) {
    std::fprintf(stderr, "pool: %s\n", created.error().c_str());
    return 1;
  }
  auto pool = std::make_shared<const DatabasePool>(*created);
  strategy::BuyEngineHandles handles;
  handles.db_pool = pool;
  handles.trading_config = std::make_shared<runtime::AsyncMutex<strategy::TradingConfiguration>>();
  handles.price_bus = std::make_shared<strategy::PriceBus>();
  handles.strategy_params = std::make_shared<runtime::AsyncMutex<strategy::StrategyParameters>>();
  handles.strategy_manager = std::make_shared<strategy::StrategyManager>(pool);
  quorvel::logging::set_level(quorvel::logging::Level::Error);

  for (const int size : {1'000, 10'000}) {
    runtime::block_on(cache::clear_token_cache());
    {
      const QuietStdout quiet;
      runtime::block_on(fill(size, pool));
    }
    cache::set_pool_token_store_reads(std::make_shared<cache::PoolTokenStore>(*created));
    const double checked = ms_per_pass(handles, passes);
    cache::set_pool_token_store_reads(nullptr);
    const double unchecked = ms_per_pass(handles, passes);
    std::printf("%6d cached tokens (%d candidates, all held back): %8.2f ms per pass with the database check, "
                "%8.2f ms without\n",
                size, size / 10, checked, unchecked);
  }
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
