/*
 * Supplies a trading configuration from the cache, and turns to the engine's mutex-guarded one
 * only when the cache returns an error.
 */
#include "trading/sell/engine_config_fallback.hpp"

#include <chrono>
#include <utility>

#include "log/log.hpp"
#include "strategy/config_cache.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::global_buy_engine"};

constexpr auto kFallbackLockLimit = std::chrono::seconds(1);

}  // namespace

runtime::Task<std::optional<config::TradingConfiguration>> cached_or_engine_config(
    runtime::AsyncMutex<config::TradingConfiguration>& engine_config, ConfigFallbackTexts texts) {
  runtime::Result<config::TradingConfiguration> cached = co_await strategy::ConfigCache::get();
  if (cached.ok()) co_return std::move(cached).value();
  kLog.warn("{}{}", texts.cache_failed, cached.error());
  // The wait is limited so that a long-held lock cannot stall the caller, which must handle an
  // empty result.
  std::optional<runtime::MutexGuard<config::TradingConfiguration>> guard = co_await engine_config.lock_for(kFallbackLockLimit);
  if (!guard) {
    kLog.warn("{}", texts.lock_missed);
    co_return std::nullopt;
  }
  // Dereferences the optional, then the guard; the caller's copy is unaffected by later changes.
  config::TradingConfiguration copy = **guard;
  co_return copy;
}

}  // namespace quorvel::trading
