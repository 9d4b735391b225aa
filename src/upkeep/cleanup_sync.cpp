/*
 * Brings the front end, the candle trackers and the token cache in line with the database after
 * rows were deleted. Each public coroutine works alone and fetches the pool or emitter it needs,
 * giving up quietly or with a log line when that is absent. The resync compares two sets of mints,
 * removes what only the cache has, then recalculates what only the database has. Events are sent
 * after the cache change they report.
 */
#include "upkeep/cleanup_sync.hpp"

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "cache/cached_token_list.hpp"
#include "cache/candle_tick.hpp"
#include "cache/orphaned_trackers.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_calculation.hpp"
#include "database/pool/global_pool.hpp"
#include "events/event_emitter.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::upkeep {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::periodic_cleanup"};

// Members of `from` that `other` lacks.
std::vector<std::string> missing_from(const std::unordered_set<std::string>& from,
                                      const std::unordered_set<std::string>& other) {
  // A one-way difference, so the resync calls it twice with the arguments swapped. The order of
  // the result is unspecified because it follows the hash set.
  std::vector<std::string> out;
  for (const auto& mint : from) {
    if (!other.contains(mint)) out.push_back(mint);
  }
  return out;
}

// The reference parameter is valid across the suspensions only because the caller awaits this
// coroutine at once and keeps the vector in its own frame. The same holds for add_missing.
runtime::Task<void> remove_orphans(const std::vector<std::string>& orphaned) {
  kLog.info("🗑️ [RESYNC] Removing {} orphaned cache entries...", orphaned.size());
  for (const auto& mint : orphaned) {
    co_await cache::remove_cached_token(mint);
    kLog.info("   🗑️ Removed orphaned: {}", mint);
  }
  // The emitter is fetched after the removals, so a missing front end costs the events but not the
  // cleaning of the cache.
  const auto events = events::get_event_emitter();
  if (!events) co_return;
  for (const auto& mint : orphaned) {
    const nlohmann::json payload = {
        {"mint", mint}, {"reason", "resync_orphaned"}, {"timestamp", runtime::synced_now_ms()}};
    (void)events->emit("cache-token-removed", payload);
  }
}

runtime::Task<void> add_missing(const std::vector<std::string>& missing) {
  kLog.info("➕ [RESYNC] Adding {} missing cache entries from DB...", missing.size());
  for (const auto& mint : missing) {
    auto token = co_await cache::calculate_token_data(mint);
    // One token that cannot be recalculated is skipped and the rest are still added.
    if (!token.ok()) {
      kLog.warn("   ⚠️ Failed to recalculate token {}: {}", mint, token.error());
      continue;
    }
    // Serialised before the insert because the next line moves the token away; the event below
    // needs this copy.
    const nlohmann::json view = token->serialize();
    co_await cache::insert_cached_token(mint, std::move(token).value());
    kLog.info("   ➕ Added missing: {}", mint);
    if (const auto events = events::get_event_emitter()) (void)events->emit("individual-token-update", view);
  }
}

}  // namespace

runtime::Task<void> notify_tokens_removed(std::vector<std::string> mints) {
  kLog.info("🗑️ [CLEANUP-SYNC] Notifying frontend about {} removed tokens (NO RELOAD)", mints.size());
  const auto events = events::get_event_emitter();
  if (!events) {
    kLog.warn("⚠️ [CLEANUP-SYNC] No app handle available for frontend sync");
    co_return;
  }
  // Taken before the payload is built, since mints is moved into it and the last log line still
  // needs the number.
  const std::size_t count = mints.size();
  const nlohmann::json payload = {{"count", count},
                                  {"mints", std::move(mints)},
                                  {"reason", "periodic_cleanup"},
                                  {"timestamp", runtime::synced_now_ms()}};
  (void)events->emit("cache-tokens-removed", payload);
  kLog.info("✅ [CLEANUP-SYNC] Removal notification sent ({} tokens)", count);
}

runtime::Task<void> cleanup_orphaned_candle_trackers() {
  // A null pointer means that no candle manager has been set yet, so there are no trackers to
  // drop.
  const std::shared_ptr<cache::CandleManager>* manager = cache::CANDLE_MANAGER.get();
  if (!manager) co_return;
  const std::optional<database::DatabasePool> pool = database::get_global_database_pool();
  if (!pool) co_return;
  // This copy of the shared pointer keeps the manager alive while the coroutine is suspended
  // below.
  const std::shared_ptr<cache::CandleManager> shared = *manager;
  const std::uint64_t removed = co_await cache::cleanup_orphaned_trackers(*shared, *pool);
  if (removed > 0) kLog.info("🧹 [CLEANUP-SYNC] Cleaned up {} orphaned candle trackers", removed);
}

runtime::Task<runtime::Status> resync_cache_with_database() {
  kLog.info("🔍 [RESYNC] Starting cache-DB resync verification...");
  const std::optional<database::DatabasePool> pool = database::get_global_database_pool();
  if (!pool) co_return runtime::Status::failure("No database pool available");
  const auto live = co_await pool->get_live_tokens_data(std::nullopt);
  // Stopping here matters: going on with an empty list would make every cached token look orphaned
  // and empty the cache.
  if (!live.ok()) co_return runtime::Status::failure("Failed to get DB tokens: " + live.error());
  std::unordered_set<std::string> database_mints;
  for (const auto& token : *live) database_mints.insert(token.mint);
  const std::vector<records::TokenData> cached = co_await cache::get_all_cached_tokens_validated();
  std::unordered_set<std::string> cache_mints;
  for (const auto& token : cached) cache_mints.insert(token.mint);

  // With A and B in the cache and B and C in the database, A is orphaned and C is missing, while B
  // is left untouched.
  const std::vector<std::string> orphaned = missing_from(cache_mints, database_mints);
  const std::vector<std::string> missing = missing_from(database_mints, cache_mints);
  if (orphaned.empty() && missing.empty()) {
    kLog.info("✅ [RESYNC] Cache and DB are perfectly synchronized (no orphans, no missing)");
    co_return runtime::Status{};
  }
  kLog.info("🔧 [RESYNC] Found {} orphaned and {} missing entries - fixing...", orphaned.size(), missing.size());
  // The two lists have no mint in common, so the removals cannot undo an addition.
  if (!orphaned.empty()) co_await remove_orphans(orphaned);
  if (!missing.empty()) co_await add_missing(missing);
  kLog.info("✅ [RESYNC] Cache-DB resync completed: {} orphaned removed, {} missing added", orphaned.size(),
            missing.size());
  // Tokens skipped by add_missing do not turn this into a failure; they stay out of the cache, and
  // a later resync finds them missing again if the database still lists them.
  co_return runtime::Status{};
}

}  // namespace quorvel::upkeep
