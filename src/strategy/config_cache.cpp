/*
 * Keeps a trading configuration in memory and reloads it from the database once it is too old or
 * invalidated. Readers come through CONFIG_CACHE to fresh_copy, which tests the age, awaits reload
 * when stale and copies the snapshot behind data_. The time stamp last_update_ms_ decides
 * staleness: reload sets it after swapping the snapshot, invalidate zeroes it. Until
 * init_global_config_cache has published a cache, reads go straight to the database.
 */
#include "strategy/config_cache.hpp"

#include <exception>
#include <limits>

#include <fmt/format.h>

#include "config/config_reads.hpp"
#include "log/log.hpp"
#include "runtime/spawn.hpp"
#include "utils/console_line.hpp"

namespace quorvel::strategy {

// Constant initialisation makes the cell usable from other static initialisers, whatever order
// they run in.
constinit ConfigCacheCell CONFIG_CACHE;

namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::config_cache"};

constexpr const char* kDefaultStrategy = "rsi";
constexpr double kDefaultEntryThreshold = 60.0;
constexpr std::uint64_t kPublishedTtlSeconds = 5;

// The stored parts, the fallbacks in place of those that are not stored.
config::TradingConfiguration assemble(std::optional<config::GlobalTradingConfig> global, const std::string& active,
                              std::optional<config::StrategyParameters> parameters) {
  // The map's key is the active name itself, so looking up active_strategy finds an entry even
  // when nothing is stored: then it is "rsi" with threshold 60 and an empty parameter object.
  config::TradingConfiguration config;
  config.global_config = global.value_or(config::GlobalTradingConfig{});
  config.active_strategy = active;
  config.strategies.emplace(active,
                            parameters.value_or(config::StrategyParameters{kDefaultEntryThreshold, nlohmann::json::object()}));
  return config;
}

}  // namespace

// The name must be read before the parameters, as it is their key. A read that succeeds without a
// value leads to a fallback, while a failed read ends the load with its error, so defaults do not
// hide a database failure.
runtime::Task<runtime::Result<config::TradingConfiguration>> load_trading_configuration_from_db() {
  const std::shared_ptr<const config::ConfigReads> pool = config::pool_config_reads();
  if (!pool) co_return runtime::Result<config::TradingConfiguration>::failure("Database pool not available");
  runtime::Result<std::optional<config::GlobalTradingConfig>> global = co_await pool->get_global_trading_config();
  if (!global.ok()) co_return runtime::Error{global.error()};
  runtime::Result<std::optional<std::string>> name = co_await pool->get_active_strategy();
  if (!name.ok()) co_return runtime::Error{name.error()};
  const std::string active = name->value_or(kDefaultStrategy);
  runtime::Result<std::optional<config::StrategyParameters>> parameters = co_await pool->get_strategy_config(active);
  if (!parameters.ok()) co_return runtime::Error{parameters.error()};

  co_return assemble(std::move(global).value(), active, std::move(parameters).value());
}

std::shared_ptr<ConfigCache> ConfigCache::create(std::uint64_t ttl_seconds, Clock clock) {
  return std::make_shared<ConfigCache>(Key{}, ttl_seconds, std::move(clock));
}

// A TTL of 5 seconds becomes 5000 ms. The time stamp starts at 0, which age_ms reports as the
// greatest age, so fresh_copy reloads before it would hand out the built-in configuration.
ConfigCache::ConfigCache(Key, std::uint64_t ttl_seconds, Clock clock)
    : data_(std::make_shared<const config::TradingConfiguration>(config::default_strategy_configs())),
      ttl_ms_(ttl_seconds * 1000),
      clock_(std::move(clock)) {}

runtime::Task<runtime::Status> ConfigCache::reload() {
  kLog.debug("🔄 [CONFIG-CACHE] Reloading configuration from database");
  runtime::Result<config::TradingConfiguration> loaded = co_await load_trading_configuration_from_db();
  if (!loaded.ok()) co_return runtime::Status::failure(loaded.error());
  auto fresh = std::make_shared<const config::TradingConfiguration>(std::move(loaded).value());
  // Starts as the new snapshot and holds the old one after the swap. It outlives the guard, so an
  // old configuration with no other holder is destroyed after the lock is released.
  std::shared_ptr<const config::TradingConfiguration> replaced = fresh;
  {
    auto guard = co_await data_.write();
    std::swap(*guard, replaced);
  }
  // Stamped after the swap: with the reverse order a reader could take the old snapshot for a
  // fresh one.
  last_update_ms_.store(clock_());
  utils::print_console("✅ [CONFIG-CACHE] Configuration RELOADED - trading_mode: {}, trading_enabled: {}",
             fresh->global_config.trading_mode, fresh->global_config.trading_enabled);
  co_return runtime::Status{};
}

std::int64_t ConfigCache::age_ms() const {
  const std::int64_t last = last_update_ms_.load();
  // An explicit maximum keeps an unset stamp stale whatever the clock reads. With a clock at 3000,
  // plain subtraction would give 3000 ms and pass a 5000 ms limit.
  if (last < 1) return std::numeric_limits<std::int64_t>::max();
  return clock_() - last;
}

runtime::Task<runtime::Result<config::TradingConfiguration>> ConfigCache::fresh_copy() {
  // The sign is tested before the cast to unsigned, which would turn a negative age into a huge
  // one. With a TTL of 5000 ms, an age of 5000 is still a hit and 5001 reloads.
  const std::int64_t age = age_ms();
  // A negative age (the clock offset moved back) counts as fresh.
  const bool hit = age < 0 || static_cast<std::uint64_t>(age) <= ttl_ms_;
  if (!hit) {
    utils::print_console("🔄 [CONFIG-CACHE] Cache MISS - reloading from DB (age: {}ms > TTL: {}ms)", age, ttl_ms_);
    runtime::Status reloaded = co_await reload();
    if (!reloaded.ok()) co_return runtime::Error{reloaded.error()};
  }
  std::shared_ptr<const config::TradingConfiguration> held;
  {
    // The lock covers just the pointer copy. The configuration is copied after its release, which
    // is sound because snapshots are const and get replaced, not edited.
    auto guard = co_await data_.read();
    held = *guard;
  }
  co_return *held;
}

void ConfigCache::invalidate() {
  // Zeroed before the reload is spawned, so a read arriving before that task finishes finds the
  // copy stale and reloads for itself.
  last_update_ms_.store(0);
  utils::print_console("🔄 [CONFIG-CACHE] Cache INVALIDATED - next access will trigger immediate reload from DB");
  kLog.info("🔄 [CONFIG-CACHE] Global cache INVALIDATED - forcing immediate reload");
  try {
    // The task receives shared ownership, which keeps the cache alive until the reload ends. This
    // needs an object already held by a shared_ptr, as create() makes it.
    runtime::spawn(force_reload_config_cache(shared_from_this()));
  } catch (const std::exception& e) {
    // The copy stays stale, so the next read reloads it.
    kLog.error("❌ [CONFIG-CACHE] Failed to force reload: {}", e.what());
  }
}

runtime::Task<runtime::Result<config::TradingConfiguration>> ConfigCache::get() { return CONFIG_CACHE.get(); }

runtime::Task<void> force_reload_config_cache(std::shared_ptr<ConfigCache> cache) {
  utils::print_console("🔄 [CONFIG-CACHE] FORCING IMMEDIATE RELOAD from DB");
  runtime::Status reloaded = co_await cache->reload();
  if (!reloaded.ok()) {
    kLog.error("❌ [CONFIG-CACHE] Failed to force reload: {}", reloaded.error());
  } else {
    utils::print_console("✅ [CONFIG-CACHE] IMMEDIATE RELOAD completed");
  }
}

std::shared_ptr<ConfigCache> ConfigCacheCell::cache() const {
  const auto* held = cell_.get();
  return held ? *held : nullptr;
}

// Hands out the task without a frame of its own: the cell keeps the cache
// alive for as long as the task can run.
runtime::Task<runtime::Result<config::TradingConfiguration>> ConfigCacheCell::get() const {
  // This is a plain function, so the choice between cache and database is made when it is called,
  // not when the task is awaited.
  const std::shared_ptr<ConfigCache> published = cache();
  if (!published) {
    kLog.warn("⚠️ [CONFIG-CACHE] Cache not initialized, falling back to direct DB load");
    return load_trading_configuration_from_db();
  }
  return published->fresh_copy();
}

void ConfigCacheCell::invalidate() const {
  const std::shared_ptr<ConfigCache> published = cache();
  if (!published) {
    kLog.warn("⚠️ [CONFIG-CACHE] Cannot invalidate - cache not initialized");
    return;
  }
  published->invalidate();
}

void invalidate_config_cache() { CONFIG_CACHE.invalidate(); }

runtime::Task<runtime::Status> init_global_config_cache() {
  kLog.info("🚀 [CONFIG-CACHE] Initializing configuration cache");
  std::shared_ptr<ConfigCache> cache = ConfigCache::create(kPublishedTtlSeconds);
  // Loaded before publishing, so that readers do not find a cache still holding the built-in
  // configuration.
  const runtime::Status loaded = co_await cache->reload();
  if (!loaded.ok()) co_return loaded;
  kLog.info("✅ [CONFIG-CACHE] Cache initialized successfully");
  if (!CONFIG_CACHE.publish(std::move(cache))) co_return runtime::Status::failure("Config cache already initialized");
  kLog.info("✅ [CONFIG-CACHE] Global cache initialized with 5s TTL (faster config propagation)");
  co_return runtime::Status{};
}

}  // namespace quorvel::strategy
