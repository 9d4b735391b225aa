#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "config/trading_configuration.hpp"
#include "runtime/result.hpp"
#include "runtime/rwlock.hpp"
#include "runtime/synced_clock.hpp"
#include "runtime/task.hpp"
#include "utils/cells.hpp"

namespace quorvel::strategy {

// The trading configuration straight from the database: the stored global
// configuration (the default one when none), the active strategy ("rsi" when
// none) and its parameters (entry threshold 60 and no parameters when none),
// as a record whose strategies map holds that one strategy.
runtime::Task<runtime::Result<config::TradingConfiguration>> load_trading_configuration_from_db();

// One copy of the trading configuration for the engines, reloaded from the
// database once it is older than its time-to-live or has been invalidated.
class ConfigCache : public std::enable_shared_from_this<ConfigCache> {
  struct Key {};

 public:
  // Milliseconds on the synchronised clock.
  using Clock = std::function<std::int64_t()>;

  // Holds the built-in configuration, stale until the first reload. Touches
  // no database.
  static std::shared_ptr<ConfigCache> create(std::uint64_t ttl_seconds, Clock clock = runtime::synced_now_ms);
  ConfigCache(Key, std::uint64_t ttl_seconds, Clock clock);

  // Replaces the copy by the database's configuration. A failure leaves the
  // copy and its age as they were.
  runtime::Task<runtime::Status> reload();
  // A copy of the configuration, reloaded first when stale. A failed reload
  // gives its error, never the stale copy.
  runtime::Task<runtime::Result<config::TradingConfiguration>> fresh_copy();
  // Marks the copy stale and reloads it at once in the background.
  void invalidate();

  std::int64_t last_update_ms() const { return last_update_ms_.load(); }
  std::uint64_t ttl_ms() const { return ttl_ms_; }

  // A copy from the process's published cache, or straight from the
  // database while none is published.
  static runtime::Task<runtime::Result<config::TradingConfiguration>> get();

 private:
  std::int64_t age_ms() const;

  runtime::AsyncRwLock<std::shared_ptr<const config::TradingConfiguration>> data_;
  std::atomic<std::int64_t> last_update_ms_{0};  // below 1: never loaded, or invalidated
  const std::uint64_t ttl_ms_;
  const Clock clock_;
};

// The background reload that an invalidation starts.
runtime::Task<void> force_reload_config_cache(std::shared_ptr<ConfigCache> cache);

// Where the one cache is published: set once, never cleared.
class ConfigCacheCell {
 public:
  constexpr ConfigCacheCell() = default;

  // False, and nothing changes, when a cache is published already.
  bool publish(std::shared_ptr<ConfigCache> cache) { return cell_.set(std::move(cache)); }
  std::shared_ptr<ConfigCache> cache() const;

  runtime::Task<runtime::Result<config::TradingConfiguration>> get() const;
  void invalidate() const;

 private:
  utils::OnceCell<std::shared_ptr<ConfigCache>> cell_;
};

extern ConfigCacheCell CONFIG_CACHE;

// Invalidates the published cache; only warns while none is published.
void invalidate_config_cache();

// Creates the engines' cache with a 5 s time-to-live, loads it once and
// publishes it in CONFIG_CACHE. A failed load is answered and nothing is
// published; a cache published already stays, and the call fails with
// "Config cache already initialized".
runtime::Task<runtime::Status> init_global_config_cache();

}  // namespace quorvel::strategy
