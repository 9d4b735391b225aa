/*
 * Pushes the whole token list to the radar as one event and follows it with the database's totals.
 * The list is fetched, checked for emptiness, written as JSON text and emitted; the totals go out
 * only once that emit has succeeded. The reload hook runs the same push in a detached task, where
 * a failure can only be logged.
 */
#include "radar/radar_push.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "database/pool/global_pool.hpp"
#include "log/log.hpp"
#include "radar/cached_tokens.hpp"
#include "radar/radar_init_flags.hpp"
#include "radar/radar_token_json.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/json/writer.hpp"

namespace quorvel::radar {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::commands::radar"};

// Has no result because the token list is already out by now: a missing pool or unreadable
// statistics end it silently, and a failed send is only logged. The row count serves the log line
// alone.
runtime::Task<void> emit_database_counts(const events::EventEmitter& app, std::size_t rows) {
  const auto pool = database::get_global_database_pool();
  if (!pool) co_return;
  const auto stats = co_await pool->get_token_stats();
  if (!stats.ok()) co_return;
  const nlohmann::json payload = {{"source", "emit_all_tokens_sync"},
                                  {"timestamp", runtime::synced_now_ms()},
                                  {"tokens", stats->total_tokens},
                                  {"transactions", stats->total_transactions}};
  const runtime::Status sent = app.emit("database-stats-update", payload);
  if (sent.ok()) {
    kLog.info("✅ [DB-SYNC] DB stats synced after emitting {} tokens (DB: {} tokens, {} transactions)", rows,
              stats->total_tokens, stats->total_transactions);
  } else {
    kLog.warn("❌ Failed to emit DB stats after token emit: {}", sent.error());
  }
}

// Written as text: building the rows as values would cost more than sending them.
events::JsonText sync_payload(const std::vector<records::TokenData>& tokens) {
  events::JsonText payload;
  utils::json::TextWriter w(payload.text);
  // This call opens the object that end_object closes below. The keys after it are written by hand
  // in ascending order, the order in which nlohmann::json writes an object's keys.
  begin_token_list_payload(w, tokens.size());
  w.key("recalculated");
  w.boolean(true);
  w.key("source");
  w.string(kRadarSyncSource);
  w.key("timestamp");
  w.integer(runtime::synced_now_ms());
  w.key("tokens");
  write_radar_token_rows_with_indicators(w, tokens);
  w.end_object();
  return payload;
}

// Takes the emitter by value so that the coroutine itself keeps it alive, since the hook that
// starts it has returned long before the push ends.
runtime::Task<void> push_after_reload(std::shared_ptr<const events::EventEmitter> app) {
  const runtime::Status pushed = co_await emit_all_tokens_to_radar(std::move(app));
  if (!pushed.ok()) kLog.warn("❌ [CACHE] Failed to emit tokens to radar after reload: {}", pushed.error());
}

}  // namespace

runtime::Task<runtime::Status> emit_all_tokens_to_radar(std::shared_ptr<const events::EventEmitter> app) {
  auto listed = co_await get_cached_tokens();
  if (!listed.ok()) co_return runtime::Status::failure(listed.error());
  // An empty list counts as success, but neither the list nor the totals are sent, so listeners
  // are not told that the cache is empty.
  if (listed->empty()) {
    kLog.warn("⚠️ [EMIT-ALL] No tokens to emit");
    co_return runtime::Status{};
  }
  const auto tokens = warn_zero_score_tokens(std::move(listed).value());
  if (const runtime::Status sent = app->emit("cache-radar-sync", sync_payload(tokens)); !sent.ok()) {
    kLog.error("❌ [EMIT-ALL] Failed to emit tokens: {}", sent.error());
    co_return runtime::Status::failure("Failed to emit cached tokens: " + sent.error());
  }
  // Runs after the list's emit, so that the totals follow the rows; its failures do not change the
  // success returned here.
  co_await emit_database_counts(*app, tokens.size());
  co_return runtime::Status{};
}

void push_all_tokens_after_reload() {
  // Only the hook looks at the flag. A direct call of emit_all_tokens_to_radar pushes even while
  // it is set.
  if (RADAR_INIT_IN_PROGRESS.load()) return;
  auto app = events::get_event_emitter();
  if (!app) return;
  // Dropping the handle leaves the push to run on its own.
  runtime::spawn(push_after_reload(std::move(app)));
}

}  // namespace quorvel::radar
