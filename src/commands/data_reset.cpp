/*
 * Clears the stored data and then sets the running program to load anew. The delete is awaited
 * first, since everything after it assumes an empty database. The loading state, two background
 * tasks and three events follow, and the answer does not wait for the tasks to finish.
 */
#include "commands/data_reset.hpp"

#include <nlohmann/json.hpp>

#include "app_access/shared_access.hpp"
#include "commands/cache_reinit.hpp"
#include "config/initial_loading_state.hpp"
#include "database/pool/database_pool.hpp"
#include "events/event_emitter.hpp"
#include "log/log.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::commands {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

void announce_reset(const events::EventEmitter& events) {
  const runtime::Status reset = events.emit(
      "global-cache-reset",
      nlohmann::json{{"action", "clear_all_data"},
                     {"affected", nlohmann::json::array({"tokens", "trades", "transactions", "metadata", "stats"})},
                     {"timestamp", runtime::synced_now_ms()}});
  // A failure of this event is logged, while the two below drop their status; none of them changes
  // the answer of the reset.
  if (!reset.ok()) kLog.warn("Failed to emit global-cache-reset event: {}", reset.error());
  (void)events.emit("cache-cleared", nlohmann::json{{"count", 0},
                                                    {"timestamp", runtime::synced_now_ms()},
                                                    {"tokens", nlohmann::json::array()}});
  (void)events.emit("trades-cleared", nlohmann::json{{"count", 0},
                                                     {"timestamp", runtime::synced_now_ms()},
                                                     {"trades", nlohmann::json::array()}});
}

}  // namespace

runtime::Task<runtime::Result<std::string>> clear_all_database_data() {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Error{"App not initialized"};
  const auto events = events::get_event_emitter();
  const runtime::Status cleared = co_await pool->clear_all_data();
  if (!cleared.ok()) co_return runtime::Error{cleared.error()};
  // Must come before the tasks are spawned, because cache_reinit_task sets the phase of the
  // loading begun here and later ends it.
  config::start_initial_loading();
  runtime::spawn(clear_token_cache_task());
  runtime::spawn(cache_reinit_task());
  // The emitter may be absent; the reset then succeeds without telling the front end.
  if (events) announce_reset(*events);
  co_return std::string("All database data cleared successfully");
}

}  // namespace quorvel::commands
