/*
 * Serves two radar requests: reloading the token cache and reading the anti-clone counters. The
 * refresh runs in a fixed order, first the reload, then the statistics, then the event, so
 * listeners get figures read after the reload call returned.
 */
#include "radar/cache_commands.hpp"

#include "cache/cache_reload.hpp"
#include "cache/token_cache.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "stream/anti_clone/filter.hpp"

namespace quorvel::radar {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

}  // namespace

// `app` must not be null, as it is used unchecked after a successful reload. Holding it by value
// keeps the emitter alive across the awaits. The result of the emit is dropped, so a failed event
// still reports success.
runtime::Task<runtime::Result<std::string>> refresh_radar_cache(std::shared_ptr<const events::EventEmitter> app) {
  const runtime::Status reloaded = co_await cache::trigger_cache_reload();
  if (!reloaded.ok()) co_return runtime::Error{"Failed to initialize token cache: " + reloaded.error()};
  nlohmann::json stats = co_await cache::get_token_cache_stats();
  (void)app->emit("cache-refreshed", nlohmann::json{{"action", "cache_refreshed"},
                                                    {"cache_stats", std::move(stats)},
                                                    {"source", cache::kTokenCacheSource},
                                                    {"timestamp", runtime::synced_now_ms()}});
  co_return std::string("Cache refreshed successfully");
}

runtime::Task<nlohmann::json> get_anti_clone_stats() {
  const stream::anti_clone::AntiCloneStats stats = co_await stream::anti_clone::get_anti_clone_filter()->get_stats();
  kLog.info("📊 Anti-Clone Stats: {} originals, {} clones blocked", stats.total_original_tokens,
            stats.total_clones_blocked);
  co_return stream::anti_clone::anti_clone_stats_json(stats);
}

}  // namespace quorvel::radar
