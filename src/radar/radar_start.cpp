/*
 * Starts the radar's live list and tells the page how far the start has come. Two process-wide
 * flags steer it: a set completed flag turns a call into a plain re-push of the cached tokens, and
 * a set in-progress flag refuses the call. A call that passes both syncs the anti-spam sets,
 * reloads the cache, removes orphans and emits the two completion signals, in that order. It then
 * pushes the tokens, sets the completed flag and starts the background loops. A failed reload ends
 * the start with an error; failures in the emissions and the two syncs are logged and passed over.
 */
#include "radar/radar_start.hpp"

#include <string_view>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "cache/cache_database_sync.hpp"
#include "cache/cache_reload.hpp"
#include "cache/cached_token_list.hpp"
#include "cache/token_cache.hpp"
#include "log/log.hpp"
#include "radar/anti_spam_sync.hpp"
#include "radar/cached_tokens.hpp"
#include "radar/live_updates.hpp"
#include "radar/radar_init_flags.hpp"
#include "radar/radar_push.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"
#include "stream/metadata/mint_sets.hpp"
#include "upkeep/cleanup_starter.hpp"
#include "upkeep/periodic_cleanup.hpp"

namespace quorvel::radar {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::commands::radar"};

// Clears the in-progress flag however the initialisation's steps end.
struct InitInProgress {
  // Not copyable: a copy's destructor would clear the flag a second time, perhaps while another
  // start holds it.
  InitInProgress(const InitInProgress&) = delete;
  InitInProgress& operator=(const InitInProgress&) = delete;
  InitInProgress() = default;
  // Runs on an early co_return and on an exception alike. The guard clears the flag but does not
  // set it, so it may be created only after start_radar_live_updates has won the flag.
  ~InitInProgress() {
    RADAR_INIT_IN_PROGRESS.store(false);
    kLog.info("🔓 [INIT-END] Radar initialization complete - events UNBLOCKED");
  }
};

void emit_signal(const events::EventEmitter& app, std::string_view event, nlohmann::json payload,
                 std::string_view what) {
  // The payload is taken by value, so these two keys go into this call's own copy; they replace a
  // "source" or "timestamp" given by the caller.
  payload["source"] = kRadarInitSource;
  payload["timestamp"] = runtime::synced_now_ms();
  if (const runtime::Status sent = app.emit(event, payload); !sent.ok()) {
    kLog.warn("❌ Failed to emit {} completion signal: {}", what, sent.error());
  }
}

runtime::Task<void> remove_orphans_after_scan() {
  kLog.info("🔄 [INIT-STEP-1.5] Running cache-database synchronization");
  // Runs after the reload so that the freshly loaded tokens are checked too. A failure leaves the
  // scan's result standing.
  const auto removed = co_await cache::synchronize_cache_with_database();
  if (removed.ok()) {
    kLog.info("✅ [INIT-STEP-1.5] Cache-DB sync complete: removed {} orphaned tokens", *removed);
  } else {
    kLog.warn("⚠️ [INIT-STEP-1.5] Cache-DB sync warning: {}", removed.error());
  }
}

runtime::Task<void> announce_cleanup_and_scan(const events::EventEmitter& app) {
  kLog.info("✅ [INIT-STEP-2] Database cleanup completed during scan");
  kLog.info("📡 [INIT-STEP-3] Emitting cleanup completion signal");
  emit_signal(app, "cleanup-completed", {{"action", "cleanup_completed"}}, "cleanup");
  kLog.info("📡 [INIT-STEP-3.5] Emitting scan completion signal");
  const auto listed = co_await get_cached_tokens();
  // A failed listing is announced as 0 tokens; the signal goes out either way, so that the page
  // still learns that the scan has ended.
  const std::size_t count = listed.ok() ? listed->size() : 0;
  emit_signal(app, "scan-completed", {{"action", "scan_completed"}, {"tokens_count", count}}, "scan");
}

// From the flag's test-and-set to its clear: the scan and what follows it.
// Only a failed scan fails.
runtime::Task<runtime::Status> initialise_with_events_blocked(const events::EventEmitter& app) {
  // Lives until this coroutine's body ends, so the flag is already clear when the caller goes on
  // to its final push.
  InitInProgress clear_on_exit;
  kLog.info("🔒 [INIT-START] Starting radar initialization - events BLOCKED");
  // Works from the tokens cached before the reload below.
  co_await sync_metadata_cache_with_cached_tokens();
  kLog.info("🔥 [INIT-STEP-1] Starting INITIAL SCAN from database");
  const runtime::Status scanned = co_await cache::trigger_cache_reload();
  // Leaves before either signal is sent. The caller has not yet set the completed flag, so the
  // next call runs the whole sequence again.
  if (!scanned.ok()) co_return scanned;
  co_await remove_orphans_after_scan();
  co_await announce_cleanup_and_scan(app);
  kLog.info("✅ [INIT-STEP-4] Cache already loaded from scan - no need to reload!");
  const nlohmann::json stats = co_await cache::get_token_cache_stats();
  kLog.info("📊 [INIT] Cache stats after complete initialization: {}", stats.dump());
  co_return runtime::Status{};
}

}  // namespace

runtime::Task<void> sync_metadata_cache_with_cached_tokens() {
  kLog.info("🔄 [SYNC] Syncing anti-spam metadata cache with cached tokens");
  const auto tokens = co_await cache::get_all_cached_tokens_validated();
  // A set, so that each mint is added and counted once: three tokens sharing two mints log 2.
  std::unordered_set<std::string> mints;
  for (const auto& token : tokens) mints.insert(token.mint);
  for (const auto& mint : mints) co_await stream::metadata::MintSets::shared().add_to_anti_spam_cache(mint);
  kLog.info("✅ [SYNC] Added {} cached token mints to the anti-spam metadata cache", mints.size());
  const runtime::Status synced = co_await sync_metadata_cache_with_database();
  if (!synced.ok()) kLog.warn("⚠️ [SYNC] Failed to sync with database metadata: {}", synced.error());
}

runtime::Task<runtime::Result<std::string>> start_radar_live_updates(std::shared_ptr<const events::EventEmitter> app) {
  // Tested before the in-progress flag, so a call on a finished radar does not touch that flag.
  if (RADAR_INIT_COMPLETED.load()) {
    kLog.info("✅ [ALREADY-READY] Radar already initialized, returning existing data");
    const runtime::Status pushed = co_await emit_all_tokens_to_radar(app);
    if (!pushed.ok()) kLog.warn("❌ Failed to re-emit cached tokens: {}", pushed.error());
    co_return std::string("Radar already initialized and running");
  }
  // Sets the flag and reads its old value in one atomic step: of two calls arriving together, one
  // sees false and goes on, the other sees true and is refused. A separate load and store could
  // let both through.
  if (RADAR_INIT_IN_PROGRESS.exchange(true)) {
    kLog.warn("🚫 [INIT-BLOCK] Radar start blocked - initialization already in progress");
    co_return runtime::Result<std::string>::failure("Initialization already in progress");
  }
  // Passed by reference; the shared pointer held in this coroutine's frame keeps the emitter alive
  // during the await.
  const runtime::Status initialised = co_await initialise_with_events_blocked(*app);
  if (!initialised.ok()) co_return runtime::Result<std::string>::failure(initialised.error());

  kLog.info("📡 [FINAL-EMIT] Emitting all cached tokens for radar display");
  const runtime::Status pushed = co_await emit_all_tokens_to_radar(app);
  if (!pushed.ok()) kLog.warn("❌ [FINAL-EMIT] Failed to emit tokens: {}", pushed.error());
  // Set even when the push above failed: the cache is loaded by now, and a later call needs only
  // to push again.
  RADAR_INIT_COMPLETED.store(true);
  kLog.info("✅ [COMPLETED] Radar initialization marked as COMPLETED - no more full scans needed");
  upkeep::start_periodic_cleanup(upkeep::periodic_cleanup_loop);
  // Hands the pointer over to the loop, so `app` must not be used after this.
  runtime::spawn(radar_live_update_loop(std::move(app)));
  co_return std::string("Live updates started with complete cleanup cycle");
}

}  // namespace quorvel::radar
