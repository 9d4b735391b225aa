#pragma once

#include <memory>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "events/event_emitter.hpp"
#include "runtime/task.hpp"
#include "shell/app_handle.hpp"

namespace quorvel::app {

// "radar-heartbeat" with {"timestamp": synced milliseconds} every second,
// the first at once, missed ticks skipped. Emission failures are dropped.
runtime::Task<void> radar_heartbeat_loop(std::shared_ptr<const events::EventEmitter> events);

// "database-stats-update" every second once the application object is
// published; nothing before. Missed ticks skipped, errors dropped.
runtime::Task<void> database_stats_loop(std::shared_ptr<const events::EventEmitter> events);

// The application's own loops, started by the second start-up stage while
// it holds the object's lock: the notification channel, the token stream
// under its reconnect rule (taking the client out of the object), the
// database statistics, the radar heartbeat, the cache's consistency check
// and, last, the trading system's start task.
void start_application_loops(App& app, const shell::AppHandle& handle);

}  // namespace quorvel::app
