/*
 * Compares the cached tokens with their stored trades once per period and asks the front end to
 * refresh when a pass removed some, with a time limit so that a stalled pass cannot hold up the
 * later ones.
 */
#include "cache/cache_sync_check.hpp"

#include "cache/cached_token_list.hpp"
#include "events/event_emitter.hpp"
#include "log/log.hpp"
#include "runtime/interval.hpp"
#include "runtime/time.hpp"

namespace quorvel::cache {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::cache::token_cache"};

}  // namespace

runtime::Task<std::size_t> verify_cache_db_sync() {
  const auto validated = co_await validate_cached_tokens();
  if (validated.removed > 0) {
    // The removal stands whether or not the event goes out: without an emitter, or when sending
    // fails, the count is still returned.
    if (const auto emitter = events::get_event_emitter()) {
      const runtime::Status sent = emitter->emit("cache-force-refresh-after-cleanup", nlohmann::json::object());
      if (!sent.ok()) kLog.warn("⚠️ [CACHE-SYNC] Failed to request a front-end refresh: {}", sent.error());
    }
  }
  co_return validated.removed;
}

runtime::Task<void> sync_check_loop() {
  runtime::Interval interval(kSyncCheckPeriod, runtime::MissedTicks::Skip);
  for (;;) {
    co_await interval.tick();
    const auto checked = co_await runtime::with_timeout(kSyncCheckTimeLimit, verify_cache_db_sync());
    if (!checked.ok()) kLog.warn("⚠️ [CACHE-SYNC] Sync check failed: {}", checked.error());
  }
}

}  // namespace quorvel::cache
