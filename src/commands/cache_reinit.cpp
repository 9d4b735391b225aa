/*
 * Empties the token cache and, as a separate task, reloads it while moving the initial loading
 * state to its end.
 */
#include "commands/cache_reinit.hpp"

#include <chrono>

#include "cache/cache_reload.hpp"
#include "cache/token_cache.hpp"
#include "config/initial_loading_state.hpp"
#include "log/log.hpp"
#include "runtime/result.hpp"
#include "runtime/time.hpp"

namespace quorvel::commands {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

}  // namespace

runtime::Task<void> clear_token_cache_task() { co_await cache::clear_token_cache(); }

runtime::Task<void> cache_reinit_task() {
  // The wait holds the reload back, since the clearing task is spawned separately and is not
  // awaited here.
  co_await runtime::sleep_for(std::chrono::seconds(1));
  config::set_phase_cache();
  const runtime::Status reloaded = co_await cache::trigger_cache_reload();
  if (reloaded.ok()) {
    config::finish_initial_loading();
    co_return;
  }
  kLog.error("Failed to reinitialize cache after clear all data: {}", reloaded.error());
  // Without this the loading would stay open after a failed reload, as finish_initial_loading is
  // reached only on success.
  config::force_stop_initial_loading();
}

}  // namespace quorvel::commands
