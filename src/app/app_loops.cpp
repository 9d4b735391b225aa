/*
 * Starts the application's background tasks and holds the bodies of two of them, which emit an
 * event on a one-second interval. `start_application_loops` spawns the tasks and returns without
 * waiting for them. What they need is therefore moved or shared into them, not borrowed from the
 * caller's frame.
 */
#include "app/app_loops.hpp"

#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/trading_system_start.hpp"
#include "cache/cache_sync_check.hpp"
#include "events/events_app_emitter.hpp"
#include "events/events_stats.hpp"
#include "runtime/interval.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"
#include "stream/reconnect.hpp"

namespace quorvel::app {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kNotifyCapacity = 256;

}  // namespace

runtime::Task<void> radar_heartbeat_loop(std::shared_ptr<const events::EventEmitter> events) {
  runtime::Interval every(1s, runtime::MissedTicks::Skip);
  for (;;) {
    co_await every.tick();
    (void)events->emit("radar-heartbeat", nlohmann::json{{"timestamp", runtime::synced_now_ms()}});
  }
}

runtime::Task<void> database_stats_loop(std::shared_ptr<const events::EventEmitter> events) {
  runtime::Interval every(1s, runtime::MissedTicks::Skip);
  for (;;) {
    co_await every.tick();
    // Asked again on every tick, so the loop may start before the application object is published
    // and begins sending once it is.
    auto published = app_access::get_global_app();
    if (!published) continue;
    const runtime::Status sent = co_await events::emit_database_stats_update(*events);
    (void)sent;
  }
}

void start_application_loops(App& app, const shell::AppHandle& handle) {
  auto [notify_tx, unused_receiver] = runtime::Broadcast<std::monostate>::make(kNotifyCapacity);
  app.notify_tx = std::move(notify_tx);

  if (app.websocket_client) {
    // Moving from the optional leaves it engaged with a moved-from client. The reset empties it,
    // so a second call would find nothing and not start another stream loop.
    stream::WebSocketClient client = std::move(*app.websocket_client);
    app.websocket_client.reset();
    runtime::spawn(stream::run_websocket_with_reconnect(std::move(client)));
  }
  // Both loops share this one emitter, and their pointers keep it alive after this function
  // returns.
  const auto events = std::make_shared<const events::AppHandleEmitter>(handle);
  runtime::spawn(database_stats_loop(events));
  runtime::spawn(radar_heartbeat_loop(events));
  runtime::spawn(cache::sync_check_loop());
  runtime::spawn(init_trading_system(handle, app.db_pool));
}

}  // namespace quorvel::app
