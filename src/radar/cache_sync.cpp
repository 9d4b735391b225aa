/*
 * Connects the pool's follow-up work to the token cache and to the radar's events. The class holds
 * no state and forwards each call to a cache function or to a free function of this namespace.
 */
#include "radar/cache_sync.hpp"

#include <utility>

#include "cache/cache_reload.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_calculation.hpp"
#include "events/event_emitter.hpp"
#include "log/log.hpp"
#include "radar/live_updates.hpp"
#include "utils/log_text.hpp"

namespace quorvel::radar {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::commands::radar"};

}  // namespace

runtime::Task<runtime::Status> sync_token_into_cache(std::string mint) {
  auto token = co_await cache::recalculate_cached_token(mint);
  if (!token.ok()) {
    kLog.warn("Failed to recalculate token {} during sync: {}", utils::short_address(mint), token.error());
    co_return runtime::Status::failure("Sync failed: " + token.error());
  }
  // Without an emitter the event is skipped and the sync still succeeds, since the recalculation
  // is already done by then.
  if (const auto events = events::get_event_emitter()) {
    (void)events->emit("individual-token-update", events::JsonText{token->serialize_compact()});
  }
  co_return runtime::Status{};
}

runtime::Task<runtime::Status> sync_new_tokens_to_cache() { return cache::trigger_cache_reload(); }

runtime::Task<void> RadarTokenCacheSync::remove_cached_token(std::string mint) {
  return cache::remove_cached_token(std::move(mint));
}

runtime::Task<runtime::Status> RadarTokenCacheSync::emit_cache_tokens_removed(std::vector<std::string> mints) {
  // The awaited call yields no status, so this override reports success once it has finished.
  co_await radar::emit_cache_tokens_removed(std::move(mints));
  co_return runtime::Status{};
}

runtime::Task<runtime::Status> RadarTokenCacheSync::sync_token_into_cache(std::string mint) {
  // The radar:: prefix picks the free function; the bare name would find this override and
  // recurse.
  return radar::sync_token_into_cache(std::move(mint));
}

runtime::Task<runtime::Status> RadarTokenCacheSync::sync_new_tokens_to_cache() { return radar::sync_new_tokens_to_cache(); }

}  // namespace quorvel::radar
