/*
 * Carries the application from process start to the main window, and holds the one guarded path
 * that builds and publishes the App. run_app_initialization drives start-up and skips the build
 * while the first-run setup is pending; run_post_setup_initialization makes it later. Both go
 * through initialize_legacy_app, which creates the object, runs its second stage, publishes it and
 * then starts the work that depends on it.
 */
#include "app/initialization.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

#include "app/app.hpp"
#include "app/app_initialize.hpp"
#include "app/candle_start.hpp"
#include "app/environment_from_config.hpp"
#include "app/initialization_lock.hpp"
#include "app/shell_tasks.hpp"
#include "app/upkeep_start.hpp"
#include "app/window_transition.hpp"
#include "app_access/app_handle_cell.hpp"
#include "app_access/global_app.hpp"
#include "commands/setup.hpp"
#include "events/events_app_emitter.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "runtime/spawn.hpp"
#include "trading/sell/orphan_tracker.hpp"
#include "upkeep/time_sync/time_sync.hpp"

namespace quorvel::app {
namespace {

const logging::Logger kLog{"quorvel_v2_lib"};

using StartResult = runtime::Result<std::string>;

constexpr auto kAppLockWait = std::chrono::milliseconds(200);

// The second start-up stage, run while holding the new object's lock.
// False when the lock is not had in time.
runtime::Task<bool> run_second_stage(runtime::AsyncMutex<App>& app, const shell::AppHandle& handle) {
  // The wait is bounded, so a lock held elsewhere turns into an error answer instead of a start-up
  // that hangs. The guard lives until the coroutine returns and so covers the whole of
  // initialize_app.
  auto guard = co_await app.lock_for(kAppLockWait);
  if (!guard) co_return false;
  co_await initialize_app(**guard, handle);
  co_return true;
}

// What follows the publication of the application object; only the candle
// builder's start is waited for.
runtime::Task<void> start_after_publication(shell::AppHandle handle) {
  const std::shared_ptr<const events::EventEmitter> events = std::make_shared<const events::AppHandleEmitter>(handle);
  // These two run on their own; the caller goes on without their results.
  runtime::spawn(cleanup_orphaned_trades_at_startup(events));
  runtime::spawn(trading_system_maintenance_loop());
  co_await start_candle_builder(events);
}

// One heartbeat per process, however often the build is asked for: each
// further loop would only write the same file again.
void start_activity_heartbeat() {
  static std::atomic<bool> started{false};
  // exchange returns the earlier value, so exactly one caller sees false and spawns the loop, even
  // when several arrive together.
  if (!started.exchange(true)) runtime::spawn(activity_heartbeat_loop(process_activity_gate()));
}

// While the first-run wizard has yet to write the settings, an object built
// from the defaults would be a second one beside the setup's.
runtime::Task<bool> setup_pending() {
  const runtime::Result<bool> needed = co_await runtime::spawn_blocking([] { return commands::check_setup_needed(); });
  // A check that fails counts as no setup pending, and start-up then goes on to build the object.
  co_return needed.ok() && *needed;
}

}  // namespace

runtime::Task<StartResult> initialize_legacy_app() {
  // Settings are copied before App::create, so the build can find them in the EnvStore. This comes
  // ahead of the published check, so a call that ends as already initialized has copied them
  // again.
  co_await runtime::spawn_blocking([] { return init_environment_from_config(); });
  start_activity_heartbeat();

  // The guard is held to the end of the coroutine, past the publication. A second caller therefore
  // waits through the candle builder's start too, and then finds the object published.
  auto initializing = co_await app_initialization_lock().lock();
  if (app_access::get_global_app()) co_return StartResult(kAlreadyInitializedText);

  runtime::Result<App> built = co_await App::create();
  if (!built.ok()) co_return StartResult::failure(built.error());
  auto shared = std::make_shared<runtime::AsyncMutex<App>>(std::move(built).value());
  const auto handle = app_access::get_app_handle();
  if (!handle) co_return StartResult::failure(kNoAppHandleText);
  // The second stage runs on an object nobody else can reach yet. Publishing it earlier would let
  // get_global_app hand out an App that is not fully started. When a step up to here fails, the
  // object is dropped and a later call can build afresh.
  const bool started = co_await run_second_stage(*shared, *handle);
  if (!started) co_return StartResult::failure(kLockTimeoutText);
  app_access::set_global_app(shared);
  co_await start_after_publication(*handle);
  co_return StartResult(kInitializedText);
}

runtime::Task<void> run_post_setup_initialization() {
  const StartResult built = co_await initialize_legacy_app();
  // The error text is the only mark of a timeout, so this comparison relies on
  // initialize_legacy_app returning that same constant.
  if (!built.ok() && built.error() == kLockTimeoutText) {
    kLog.warn("🚨 DEADLOCK PREVENTED: App initialization lock timeout");
  }
}

runtime::Task<void> run_app_initialization(shell::AppHandle app) {
  kLog.info("🚀 Starting app initialization...");
  upkeep::time_sync::start_time_sync_maintenance();
  if (const runtime::Status tracker = trading::init_orphan_tracker(trading::OrphanTracker::create()); tracker.ok()) {
    kLog.info("✅ OrphanTracker initialized with periodic cleanup");
  } else {
    kLog.error("❌ OrphanTracker initialization failed: {}", tracker.error());
  }
  kLog.info("🚀 Architecture V2 test commands loaded");

  const bool first_run = co_await setup_pending();
  if (first_run) {
    kLog.info("🆕 First run: the application is initialized once the setup is saved");
  } else {
    const StartResult legacy = co_await initialize_legacy_app();
    if (legacy.ok()) {
      kLog.info("✅ Legacy app initialization completed");
    } else {
      kLog.error("❌ Legacy app initialization failed: {}", legacy.error());
    }
  }

  // Reached on a first run and after a failed build as well, so neither keeps the main window from
  // being shown.
  start_token_upkeep();
  kLog.info("🔄 Transitioning to main window immediately...");
  // The windows object stays in this coroutine's frame because the transition works through a
  // reference to it while suspended.
  const auto windows = shell_transition_windows(app);
  const runtime::Status shown = co_await safe_window_transition(*windows);
  if (shown.ok()) {
    kLog.info("✅ Main window shown - InitializationScreen will handle loading");
  } else {
    kLog.error("❌ Window transition failed: {}", shown.error());
  }
}

}  // namespace quorvel::app
