#pragma once

#include <atomic>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/task.hpp"

namespace quorvel::upkeep {

// Starts a cleanup loop at most once, however often and from however many
// tasks it is asked to.
class PeriodicCleanupStarter {
 public:
  using Loop = std::function<runtime::Task<void>()>;

  // Starts `loop` as a detached task on the runtime on the first call; later
  // calls only log. Never fails towards the caller.
  void start(const Loop& loop);
  bool started() const { return started_.load(); }
  // The description of the cleanup and its rules, for the front end.
  nlohmann::json status() const;

 private:
  std::atomic<bool> started_{false};
};

// The process's starter.
PeriodicCleanupStarter& periodic_cleanup();

// Starts the token cleanup loop `loop` once per process.
void start_periodic_cleanup(const PeriodicCleanupStarter::Loop& loop);
nlohmann::json periodic_cleanup_status();
// The body of the command that starts the cleanup: the same answer whether or
// not it was running already.
std::string start_automatic_cleanup(const PeriodicCleanupStarter::Loop& loop);

}  // namespace quorvel::upkeep
