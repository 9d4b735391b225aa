/*
 * Bounds a map of named task handles: a detached loop prunes the finished ones, counts the rest
 * and, past a limit, empties the map. init_orphan_tracker publishes the tracker before it spawns
 * the loop, which keeps the tracker alive through its own shared pointer. Each step locks the map
 * for itself, so entries may change between the steps of one pass.
 */
#include "trading/sell/orphan_tracker.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include "log/log.hpp"
#include "runtime/interval.hpp"

namespace quorvel::trading {
namespace {

using namespace std::chrono_literals;

const logging::Logger kLog{"quorvel_v2_lib::core::orphan_tracker"};

constexpr auto kCleanupPeriod = 60s;
constexpr auto kCleanupLockWait = 100ms;
constexpr auto kCountLockWait = 50ms;

}  // namespace

utils::OnceCell<std::shared_ptr<OrphanTracker>> ORPHAN_TRACKER;

runtime::Task<void> OrphanTracker::run_cleanup_loop(std::shared_ptr<OrphanTracker> tracker) {
  runtime::Interval every(kCleanupPeriod, runtime::MissedTicks::Skip);
  for (;;) {
    (void)co_await every.tick();
    co_await tracker->run_cleanup_pass();
  }
}

runtime::Task<void> OrphanTracker::run_cleanup_pass() {
  // Finished entries go first, so that they don't count towards the limit: 50 left are kept, 51
  // are cleared.
  co_await remove_finished();
  const std::size_t entries = co_await count();
  if (entries > kEmergencyLimit) co_await emergency_cleanup(entries);
}

runtime::Task<void> OrphanTracker::remove_finished() {
  auto guard = co_await tasks_.lock_for(kCleanupLockWait);
  if (!guard) {
    kLog.warn("🚨 DEADLOCK PREVENTED: Cleanup lock timeout");
    co_return;
  }
  TaskMap& map = **guard;
  // Names are collected first, because extracting an entry inside the range loop would invalidate
  // its iterator.
  std::vector<std::string> finished;
  for (const auto& [name, task] : map) {
    if (task.is_finished()) finished.push_back(name);
  }
  for (const auto& name : finished) {
    auto entry = map.extract(name);
    if (entry.empty()) continue;
    // Finished, so this returns at once; an abnormal end is of no interest here.
    (void)co_await entry.mapped().join();
  }
}

runtime::Task<std::size_t> OrphanTracker::count() {
  auto guard = co_await tasks_.lock_for(kCountLockWait);
  if (!guard) {
    kLog.warn("🚨 DEADLOCK PREVENTED: Get count lock timeout");
    // A missed lock reads as an empty map, so this pass does no emergency cleanup and the next one
    // counts again.
    co_return 0;
  }
  co_return (*guard)->size();
}

runtime::Task<void> OrphanTracker::emergency_cleanup(std::size_t count) {
  kLog.warn("🚨 Emergency cleanup: {} sell engines", count);
  auto guard = co_await tasks_.lock_for(kCleanupLockWait);
  if (!guard) {
    kLog.warn("🚨 DEADLOCK PREVENTED: Emergency cleanup lock timeout");
    co_return;
  }
  // The map is swapped for an empty one under the lock; the handles taken out are aborted but not
  // joined.
  TaskMap taken = std::exchange(**guard, TaskMap{});
  for (auto& [name, task] : taken) {
    if (!task.is_finished()) task.abort();
    kLog.warn("🛑 Emergency abort: {}", name);
  }
}

runtime::Status init_orphan_tracker(std::shared_ptr<OrphanTracker> tracker) {
  if (!ORPHAN_TRACKER.set(tracker)) return runtime::Status::failure("Tracker already initialized");
  runtime::spawn(OrphanTracker::run_cleanup_loop(std::move(tracker)));
  return {};
}

runtime::Status orphan_tracker_block_on(runtime::JoinHandle<void> task) {
  (void)task;
  return {};
}

runtime::Task<runtime::Status> register_orphan_task(std::string name, runtime::JoinHandle<void> task) {
  (void)name;
  (void)task;
  co_return runtime::Status{};
}

}  // namespace quorvel::trading
