/*
 * Sends the events and cache updates that follow a write. Statistics requests share one state
 * under a mutex: a request either starts a coroutine or sets a flag that sends the running one
 * round again, so a burst of writes does not pile up passes. The cache coroutines look up the sync
 * service when they run and skip that step if there is none, while the follow-ups of the clear
 * operations are handed their emitter. Failed cache syncs and trades updates are logged; failed
 * statistics and analytics updates are dropped.
 */
#include "database/pool/after_write_events.hpp"

#include <chrono>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "database/pool/follow_up_services.hpp"
#include "events/events_stats.hpp"
#include "events/events_trades_update.hpp"
#include "log/log.hpp"
#include "runtime/clock.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::database {

// Owned jointly by StatsAfterWrites and each coroutine it spawns, so a pass can outlive the object
// that asked for it. The flag again is set only while running is true.
struct StatsAfterWrites::Passes {
  std::mutex mutex;
  bool running = false;
  bool again = false;
  std::optional<runtime::Clock::time_point> last_started;

  // Under the mutex.
  void start() {
    // Also called for a repeated pass, so last_started is the start of the newest pass, not of the
    // whole run.
    running = true;
    last_started = runtime::Clock::now();
  }
  // Under the mutex: a pass started less than a second ago. A clock gone
  // back (a test's own timeline) counts as a second gone.
  bool started_lately() const {
    const auto now = runtime::Clock::now();
    return last_started && now >= *last_started && now - *last_started < std::chrono::seconds(1);
  }
  // True when the caller must run another pass.
  bool pass_finished() {
    // Reading again and clearing running share one lock. Otherwise a request arriving between the
    // two would set the flag on a run that is already ending, and be lost.
    std::lock_guard lock(mutex);
    if (again) {
      again = false;
      start();
      return true;
    }
    running = false;
    return false;
  }
  // Under the mutex: starts a pass, or asks the one under way for one more;
  // true when the caller must start it.
  bool ask() {
    if (running) {
      // A flag, not a counter: three requests during one pass lead to a single further pass.
      again = true;
      return false;
    }
    start();
    return true;
  }
};

namespace {

const logging::Logger kLog{"quorvel_v2_lib::database_pool"};

runtime::Task<void> database_stats_passes(std::shared_ptr<StatsAfterWrites::Passes> passes) {
  // A pass cancelled or thrown out of ends the run all the same, so later
  // writes start passes again.
  struct Ended {
    StatsAfterWrites::Passes& passes;
    bool finished = false;
    ~Ended() {
      // After a normal end pass_finished has already cleared running, and a new run may have begun
      // since. Resetting the flags now would let a second run start beside it.
      if (finished) return;
      std::lock_guard lock(passes.mutex);
      passes.running = false;
      passes.again = false;
    }
  } ended{*passes};
  do {
    const auto events = events::get_event_emitter();
    // Without an emitter the pass sends nothing but still goes through pass_finished, which keeps
    // the flags right.
    if (events) (void)co_await events::emit_database_stats_update(*events);
  } while (passes->pass_finished());
  ended.finished = true;
}

runtime::Task<void> clear_follow_up(std::shared_ptr<const events::EventEmitter> events, const char* failure_line) {
  const runtime::Status trades = co_await events::emit_trades_update(*events);
  // The format text arrives as a parameter, hence fmt::runtime; it needs one placeholder for the
  // error. A failure here does not hold back the analytics update.
  if (!trades.ok()) kLog.warn(fmt::runtime(failure_line), trades.error());
  (void)co_await events::emit_analytics_update(*events);
}

}  // namespace


StatsAfterWrites::StatsAfterWrites() : passes_(std::make_shared<Passes>()) {}

void StatsAfterWrites::request() {
  // Checked before the state is touched, so a request without an emitter marks no pass as running.
  if (!events::get_event_emitter()) return;
  {
    std::lock_guard lock(passes_->mutex);
    if (!passes_->ask()) return;
  }
  // Spawned after the lock is released, since the pass takes the same mutex when it finishes.
  runtime::spawn(database_stats_passes(passes_));
}

void StatsAfterWrites::request_after_stored_trade() {
  if (!events::get_event_emitter()) return;
  {
    std::lock_guard lock(passes_->mutex);
    // The order matters: a pass started 0.4 seconds ago drops the request without even setting
    // again. If the pass under way started 1.5 seconds ago, ask() books one more.
    if (passes_->started_lately() || !passes_->ask()) return;
  }
  runtime::spawn(database_stats_passes(passes_));
}

runtime::Status emit_cache_token_removed(const events::EventEmitter& events, const std::string& mint, const char* reason) {
  // ordered_json keeps the keys in the order written here; plain json would sort them.
  nlohmann::ordered_json payload{{"mint", mint}, {"reason", reason}, {"timestamp", runtime::synced_now_ms()}};
  return events.emit("cache-token-removed", events::JsonText{payload.dump()});
}

void emit_cache_token_removed_events(const events::EventEmitter& events, const std::vector<std::string>& mints,
                                     const char* reason) {
  for (const auto& mint : mints) (void)emit_cache_token_removed(events, mint, reason);
}

runtime::Task<void> sync_cache_after_inactive_cleanup(std::vector<std::string> mints) {
  const auto sync = get_token_cache_sync();
  if (!sync) co_return;
  const runtime::Status removed = co_await sync->emit_cache_tokens_removed(std::move(mints));
  if (!removed.ok()) kLog.warn("Failed to sync cache cleanup for cleanup_inactive_tokens: {}", removed.error());
}

// The list is taken by value because the coroutine may run on after its caller's list is gone.
runtime::Task<void> remove_cleaned_tokens_from_cache(std::vector<std::string> mints) {
  if (const auto sync = get_token_cache_sync()) {
    // Each removal is awaited in turn, so the cache has been dealt with before any event goes out.
    // Without a sync service the events are still sent.
    for (const auto& mint : mints) co_await sync->remove_cached_token(mint);
  }
  const auto events = events::get_event_emitter();
  if (!events) co_return;
  (void)co_await events::emit_database_stats_update(*events);
  emit_cache_token_removed_events(*events, mints, kReasonMintListCleanup);
}

runtime::Task<void> sync_token_into_cache_after_write(std::string mint) {
  const auto sync = get_token_cache_sync();
  if (!sync) co_return;
  // The mint lives in the coroutine's own frame, so it stays valid while this is awaited.
  const runtime::Status synced = co_await sync->sync_token_into_cache(mint);
  if (!synced.ok()) kLog.warn("Failed to sync token {} to cache V2: {}", mint, synced.error());
}

runtime::Task<void> sync_new_tokens_after_write() {
  const auto sync = get_token_cache_sync();
  if (!sync) co_return;
  const runtime::Status synced = co_await sync->sync_new_tokens_to_cache();
  if (!synced.ok()) kLog.warn("Failed to sync new tokens to cache V2: {}", synced.error());
}

runtime::Task<void> emit_trades_update_after_clear_trades(std::shared_ptr<const events::EventEmitter> events) {
  // Moving the shared pointer on keeps the emitter alive until both updates have been awaited.
  co_await clear_follow_up(std::move(events), "Failed to emit trades update after clearing trades: {}");
}

runtime::Task<void> emit_trades_update_after_clear_all_data(std::shared_ptr<const events::EventEmitter> events) {
  co_await clear_follow_up(std::move(events), "Failed to emit trades update after clearing all data: {}");
}

}  // namespace quorvel::database
