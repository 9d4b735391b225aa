#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "runtime/mutex.hpp"
#include "runtime/result.hpp"
#include "runtime/spawn.hpp"
#include "runtime/task.hpp"
#include "utils/cells.hpp"

namespace quorvel::trading {

// Named handles of background tasks. Nothing registers with it (both hooks
// below let the handle go), so the map stays empty unless a test fills it.
class OrphanTracker {
 public:
  using TaskMap = std::unordered_map<std::string, runtime::JoinHandle<void>>;

  // More entries than this are all removed at once, unfinished ones aborted.
  static constexpr std::size_t kEmergencyLimit = 50;

  static std::shared_ptr<OrphanTracker> create() { return std::make_shared<OrphanTracker>(); }

  runtime::AsyncMutex<TaskMap>& tasks() { return tasks_; }

  // A pass at once and then every 60 s, forever; each lock wait is bounded
  // and a missed one skips only its own step.
  static runtime::Task<void> run_cleanup_loop(std::shared_ptr<OrphanTracker> tracker);

  // One pass: finished entries removed, the entries counted, and past the
  // limit every entry removed.
  runtime::Task<void> run_cleanup_pass();

 private:
  runtime::Task<void> remove_finished();
  runtime::Task<std::size_t> count();
  runtime::Task<void> emergency_cleanup(std::size_t count);

  runtime::AsyncMutex<TaskMap> tasks_;
};

// The process's one tracker.
extern utils::OnceCell<std::shared_ptr<OrphanTracker>> ORPHAN_TRACKER;

// Stores `tracker` in ORPHAN_TRACKER and starts its cleanup loop as a
// detached task. A second store fails with "Tracker already initialized",
// keeps the first tracker and starts no loop.
runtime::Status init_orphan_tracker(std::shared_ptr<OrphanTracker> tracker);

// Lets the just-spawned task run on detached; always succeeds. It neither
// blocks (callers run on runtime threads) nor enters the task in the map.
runtime::Status orphan_tracker_block_on(runtime::JoinHandle<void> task);
// The named registration, with the same effect.
runtime::Task<runtime::Status> register_orphan_task(std::string name, runtime::JoinHandle<void> task);

}  // namespace quorvel::trading
