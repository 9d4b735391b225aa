// The radar of new tokens: the live list the page shows, its updates, pushes and subscriptions.

#pragma once

#include <memory>
#include <string>

#include "events/event_emitter.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::radar {

// The "source" of the initialisation's own events.
inline constexpr const char* kRadarInitSource = "radar_initialization";

// The radar view's one-time start: fills and reconciles the anti-spam
// cache, runs the initial scan with the per-token pushes held back, drops
// cached tokens without stored trades, tells the page that cleanup and scan
// are done, pushes every cached token and starts the 10 s live updates.
// Once it has succeeded, a later call only pushes the cached tokens again.
// A call while one runs is refused; a failed scan answers its error and
// leaves the radar to be started anew.
runtime::Task<runtime::Result<std::string>> start_radar_live_updates(std::shared_ptr<const events::EventEmitter> app);

// Marks every cached token's mint in both anti-spam sets, then reconciles
// the sets with the stored metadata (a failure is logged).
runtime::Task<void> sync_metadata_cache_with_cached_tokens();

}  // namespace quorvel::radar
