/*
 * Exercises the strategy configuration cache against values held in memory and a clock the tests
 * move by hand, so expiry needs no waiting. A test sets fields of the fake pool, moves the clock,
 * runs the cache's coroutines with block_on, then judges the outcome by the returned copy, the
 * pool's read count, the time of the last update and the printed or logged lines. The pool is
 * installed through a free function, not handed to the cache, so the fixture installs it before a
 * test and clears it afterwards. Invalidation reloads in the background, so those tests poll for a
 * visible effect before checking further.
 */
#include "strategy/config_cache.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>

#include "config/config_reads.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"

namespace quorvel::strategy {
namespace {

using runtime::Task;

// The pool's configuration reads over a few stored values.
class FakeConfigReads final : public config::ConfigReads {
 public:
  Task<runtime::Result<std::optional<config::GlobalTradingConfig>>> get_global_trading_config() const override {
    std::lock_guard lock(mutex_);
    // Counted before the failure check, so a global read that returns an error adds one too.
    ++reads_;
    if (fail_global) co_return runtime::Error{*fail_global};
    co_return global;
  }
  Task<runtime::Result<std::optional<std::string>>> get_active_strategy() const override {
    std::lock_guard lock(mutex_);
    if (fail_active) co_return runtime::Error{*fail_active};
    co_return active;
  }
  // The name is taken by value, so the coroutine frame holds its own copy for as long as the task
  // lives.
  Task<runtime::Result<std::optional<config::StrategyParameters>>> get_strategy_config(std::string name) const override {
    std::lock_guard lock(mutex_);
    asked_for_ = name;
    if (fail_strategy) co_return runtime::Error{*fail_strategy};
    // A name with no stored parameters is a success holding an empty optional, which the cache
    // must tell apart from an error.
    runtime::Result<std::optional<config::StrategyParameters>> found = std::optional<config::StrategyParameters>();
    if (const auto it = parameters.find(name); it != parameters.end()) found = std::optional(it->second);
    co_return found;
  }

  // Complete reads of the three values.
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  std::string asked_for() const {
    std::lock_guard lock(mutex_);
    return asked_for_;
  }

  // Left empty, these mean that nothing is stored and no read fails. Tests write them without the
  // mutex, so a change belongs before a background reload starts or after its outcome has been
  // seen.
  std::optional<config::GlobalTradingConfig> global;
  std::optional<std::string> active;
  std::map<std::string, config::StrategyParameters> parameters;
  std::optional<std::string> fail_global;
  std::optional<std::string> fail_active;
  std::optional<std::string> fail_strategy;

 private:
  mutable std::mutex mutex_;
  mutable int reads_ = 0;
  mutable std::string asked_for_;
};

// Not zero, so a loaded cache can be told from a new one, whose last_update_ms() is 0.
constexpr std::int64_t kStart = 1'700'000'000'000;

class ConfigCacheTest : public ::testing::Test {
 protected:
  ConfigCacheTest() { set_pool_config_reads(pool_); }
  // This body runs before the members are destroyed, so the installed pool is cleared while pool_
  // still exists.
  ~ConfigCacheTest() override { config::set_pool_config_reads(nullptr); }

  // The time to live is passed as 5 and read back as 5000 ms. The clock lambda holds its own
  // shared_ptr, so it stays valid in a cache that outlives the fixture.
  std::shared_ptr<ConfigCache> make_cache() {
    return ConfigCache::create(5, [now = now_] { return now->load(); });
  }

  runtime::Result<config::TradingConfiguration> get(ConfigCache& cache) { return runtime::block_on(cache.fresh_copy()); }

  // Declared first, so the runtime is built before the other members and destroyed after them.
  runtime::ScopedRuntime runtime_;
  std::shared_ptr<FakeConfigReads> pool_ = std::make_shared<FakeConfigReads>();
  std::shared_ptr<std::atomic<std::int64_t>> now_ = std::make_shared<std::atomic<std::int64_t>>(kStart);
  quorvel::testing::LogCapture log_;
};

// What a load gives when the pool stores nothing: default global settings and "rsi" with 60.0 and
// an empty parameter object.
config::TradingConfiguration stored_rsi_only() {
  config::TradingConfiguration expected;
  expected.active_strategy = "rsi";
  expected.strategies.emplace("rsi", config::StrategyParameters{60.0, nlohmann::json::object()});
  return expected;
}

// The expected line shows the largest 64-bit signed value as the age, not kStart minus 0: a cache
// that was never loaded counts as older than any time to live.
TEST_F(ConfigCacheTest, NewCacheHoldsTheBuiltInConfigurationAndIsStale) {
  const auto cache = make_cache();
  EXPECT_EQ(cache->ttl_ms(), 5000u);
  EXPECT_EQ(cache->last_update_ms(), 0);
  EXPECT_EQ(pool_->reads(), 0);

  ::testing::internal::CaptureStdout();
  const auto got = get(*cache);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(pool_->reads(), 1);
  EXPECT_EQ(cache->last_update_ms(), kStart);
  EXPECT_EQ(*got, stored_rsi_only());
  EXPECT_EQ(printed,
            "🔄 [CONFIG-CACHE] Cache MISS - reloading from DB (age: 9223372036854775807ms > TTL: 5000ms)\n"
            "✅ [CONFIG-CACHE] Configuration RELOADED - trading_mode: simulation, trading_enabled: true\n");
}

TEST_F(ConfigCacheTest, AgeUpToTheTimeToLiveIsAHit) {
  struct Case {
    std::int64_t age;
    bool hit;
  };
  // The limit itself is still a hit: 5000 ms is served from the copy, 5001 ms reloads. A clock set
  // back by 30 seconds gives a negative age, which is a hit as well.
  const Case cases[] = {{0, true}, {4999, true}, {5000, true}, {5001, false}, {-30'000, true}};
  for (const auto& c : cases) {
    now_->store(kStart);
    const auto cache = make_cache();
    ASSERT_TRUE(runtime::block_on(cache->reload()).ok());
    const int before = pool_->reads();
    now_->store(kStart + c.age);
    ASSERT_TRUE(get(*cache).ok());
    EXPECT_EQ(pool_->reads() - before, c.hit ? 0 : 1) << "age " << c.age;
    // A hit must not renew the time stamp, or frequent reads would keep an old copy alive; a miss
    // at age 5001 moves it to kStart + 5001.
    EXPECT_EQ(cache->last_update_ms(), c.hit ? kStart : kStart + c.age) << "age " << c.age;
  }
}

TEST_F(ConfigCacheTest, StoredConfigurationReplacesTheBuiltInOne) {
  config::GlobalTradingConfig global;
  global.trading_mode = "real";
  global.trading_enabled = false;
  global.buy_amount_sol = 0.25;
  pool_->global = global;
  pool_->active = "momentum";
  pool_->parameters = {{"momentum", config::StrategyParameters{45.0, {{"momentum_threshold", 50.0}}}},
                       {"rsi", config::StrategyParameters{1.0, nlohmann::json::object()}}};
  const auto cache = make_cache();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(runtime::block_on(cache->reload()).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "✅ [CONFIG-CACHE] Configuration RELOADED - trading_mode: real, trading_enabled: false\n");
  // The clock has not moved since the reload, so this is served from the copy.
  const auto got = get(*cache);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->global_config, global);
  EXPECT_EQ(got->active_strategy, "momentum");
  // "rsi" is stored too, but just the active strategy's parameters are loaded.
  ASSERT_EQ(got->strategies.size(), 1u);
  EXPECT_EQ(got->strategies.at("momentum"), (config::StrategyParameters{45.0, {{"momentum_threshold", 50.0}}}));
}

TEST_F(ConfigCacheTest, ActiveStrategyWithoutStoredParametersGetsTheFallback) {
  pool_->active = "scalping";
  const auto cache = make_cache();
  const auto got = get(*cache);
  ASSERT_TRUE(got.ok()) << got.error();
  // Shows that the lookup was made under the active name before the fallback of 60.0 and an empty
  // object was used.
  EXPECT_EQ(pool_->asked_for(), "scalping");
  ASSERT_EQ(got->strategies.size(), 1u);
  EXPECT_EQ(got->strategies.at("scalping"), (config::StrategyParameters{60.0, nlohmann::json::object()}));
}

TEST_F(ConfigCacheTest, FailedReloadKeepsTheCopyAndGivesTheError) {
  struct Case {
    const char* name;
    // Pointer to the fake's failure field, so one loop body can make a different read fail in each
    // case.
    std::optional<std::string> FakeConfigReads::*failure;
    const char* error;
  };
  const Case cases[] = {
      {"global", &FakeConfigReads::fail_global, "Get global trading config failed: disk I/O error"},
      {"active", &FakeConfigReads::fail_active, "Get active strategy failed: locked"},
      {"strategy", &FakeConfigReads::fail_strategy, "Database operation cancelled"},
  };
  for (const auto& c : cases) {
    now_->store(kStart);
    pool_->active = "momentum";
    const auto cache = make_cache();
    ASSERT_TRUE(runtime::block_on(cache->reload()).ok());
    (*pool_).*(c.failure) = c.error;
    // Changed along with the failure, so a reload that replaced part of the copy before failing
    // would show up as "degen" below.
    pool_->active = "degen";
    // An age of 6000 ms is past the limit of 5000, so the get below has to reload and hands on the
    // error instead of the old copy.
    now_->store(kStart + 6000);

    const runtime::Status reloaded = runtime::block_on(cache->reload());
    ASSERT_FALSE(reloaded.ok()) << c.name;
    EXPECT_EQ(reloaded.error(), c.error);
    EXPECT_EQ(cache->last_update_ms(), kStart) << c.name;
    const auto missed = get(*cache);
    ASSERT_FALSE(missed.ok()) << c.name;
    EXPECT_EQ(missed.error(), c.error);

    (*pool_).*(c.failure) = std::nullopt;
    // Back at age 0 the get is a hit and reveals the kept copy. At kStart + 6000 it would reload,
    // now successfully, and return "degen".
    now_->store(kStart);
    const auto kept = get(*cache);
    ASSERT_TRUE(kept.ok()) << c.name;
    EXPECT_EQ(kept->active_strategy, "momentum") << c.name;
  }
}

TEST_F(ConfigCacheTest, WithoutPoolNothingLoads) {
  config::set_pool_config_reads(nullptr);
  const auto cache = make_cache();
  EXPECT_EQ(runtime::block_on(cache->reload()).error(), "Database pool not available");
  EXPECT_EQ(get(*cache).error(), "Database pool not available");
  ConfigCacheCell cell;
  EXPECT_EQ(runtime::block_on(cell.get()).error(), "Database pool not available");
  EXPECT_EQ(cache->last_update_ms(), 0);
}

TEST_F(ConfigCacheTest, BeforePublicationEveryGetReadsTheDatabase) {
  ConfigCacheCell cell;
  ::testing::internal::CaptureStdout();
  for (int i = 1; i <= 3; ++i) {
    const auto got = runtime::block_on(cell.get());
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, stored_rsi_only());
    EXPECT_EQ(pool_->reads(), i);
  }
  // The fallback load prints none of the cache's reload lines; its warning goes to the log, once
  // per get.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(log_.count("⚠️ [CONFIG-CACHE] Cache not initialized, falling back to direct DB load"), 3u);

  cell.invalidate();
  EXPECT_EQ(log_.count("⚠️ [CONFIG-CACHE] Cannot invalidate - cache not initialized"), 1u);
  EXPECT_EQ(pool_->reads(), 3);
}

TEST_F(ConfigCacheTest, ProcessCellBeforePublication) {
  // The process-wide cell must still be empty here. A cell keeps the first cache it is given, so
  // tests that publish use a local cell; publishing to CONFIG_CACHE earlier in the same process
  // would break this check.
  ASSERT_EQ(CONFIG_CACHE.cache(), nullptr);
  ASSERT_TRUE(runtime::block_on(ConfigCache::get()).ok());
  invalidate_config_cache();
  EXPECT_EQ(pool_->reads(), 1);
  EXPECT_TRUE(log_.contains("⚠️ [CONFIG-CACHE] Cache not initialized, falling back to direct DB load"));
  EXPECT_TRUE(log_.contains("⚠️ [CONFIG-CACHE] Cannot invalidate - cache not initialized"));
}

TEST_F(ConfigCacheTest, PublishedOnce) {
  ConfigCacheCell cell;
  const auto first = make_cache();
  EXPECT_TRUE(cell.publish(first));
  EXPECT_FALSE(cell.publish(make_cache()));
  EXPECT_EQ(cell.cache(), first);
  // Publishing does not load: the first get finds a stale cache and reads the pool, the second is
  // a hit.
  ASSERT_TRUE(runtime::block_on(cell.get()).ok());
  EXPECT_EQ(pool_->reads(), 1);
  ASSERT_TRUE(runtime::block_on(cell.get()).ok());
  EXPECT_EQ(pool_->reads(), 1);
  EXPECT_FALSE(log_.contains("Cache not initialized"));
}

// Polls about once a millisecond, up to 5000 times, and returns false if the condition never held,
// so callers must assert the result.
bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST_F(ConfigCacheTest, InvalidationReloadsInTheBackground) {
  ConfigCacheCell cell;
  const auto cache = make_cache();
  ASSERT_TRUE(runtime::block_on(cache->reload()).ok());
  cell.publish(cache);
  pool_->active = "degen";
  // 100 ms is well inside the time to live, so expiry cannot cause the reload. The move also gives
  // the new load a stamp that differs from the first one's.
  now_->store(kStart + 100);

  cell.invalidate();
  EXPECT_TRUE(log_.contains("🔄 [CONFIG-CACHE] Global cache INVALIDATED - forcing immediate reload"));
  ASSERT_TRUE(wait_until([&] { return cache->last_update_ms() == kStart + 100; }));
  const auto got = runtime::block_on(cell.get());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->active_strategy, "degen");
  // One read for the first load and one for the background reload; the get in between adds none.
  EXPECT_EQ(pool_->reads(), 2);
}

TEST_F(ConfigCacheTest, InvalidationAndForcedReloadLines) {
  const auto cache = make_cache();
  // Without a pool the forced reload fails, so no "RELOADED" line can appear in the captured
  // output.
  config::set_pool_config_reads(nullptr);
  ::testing::internal::CaptureStdout();
  cache->invalidate();
  // The failure is logged after both expected lines are printed, so waiting for it keeps the
  // capture from ending too early.
  ASSERT_TRUE(wait_until([&] { return log_.contains("Failed to force reload: Database pool not available"); }));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "🔄 [CONFIG-CACHE] Cache INVALIDATED - next access will trigger immediate reload from DB\n"
            "🔄 [CONFIG-CACHE] FORCING IMMEDIATE RELOAD from DB\n");

  set_pool_config_reads(pool_);
  ::testing::internal::CaptureStdout();
  runtime::block_on(force_reload_config_cache(cache));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "🔄 [CONFIG-CACHE] FORCING IMMEDIATE RELOAD from DB\n"
            "✅ [CONFIG-CACHE] Configuration RELOADED - trading_mode: simulation, trading_enabled: true\n"
            "✅ [CONFIG-CACHE] IMMEDIATE RELOAD completed\n");
}

TEST_F(ConfigCacheTest, InvalidatedCopyIsReloadedByTheNextGet) {
  const auto cache = make_cache();
  ASSERT_TRUE(runtime::block_on(cache->reload()).ok());
  // Set before the invalidation; otherwise the background reload could succeed and stamp the cache
  // with kStart again.
  pool_->fail_global = "Get global trading config failed: busy";
  cache->invalidate();
  ASSERT_TRUE(wait_until([&] { return log_.contains("❌ [CONFIG-CACHE] Failed to force reload: "
                                                    "Get global trading config failed: busy"); }));
  // The failed reload leaves the stamp at 0, so the next get reloads although the clock has not
  // moved since the first load.
  EXPECT_EQ(cache->last_update_ms(), 0);
  pool_->fail_global.reset();
  ASSERT_TRUE(get(*cache).ok());
  EXPECT_EQ(cache->last_update_ms(), kStart);
}

}  // namespace
}  // namespace quorvel::strategy
