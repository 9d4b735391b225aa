#pragma once

#include <memory>

#include "events/event_emitter.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::radar {

// The "source" of "cache-radar-sync": the token cache, its records recalculated.
inline constexpr const char* kRadarSyncSource = "token_cache_recalculated";

// Sends every cached token (the cache rebuilt first when empty) as a row
// with indicators, best first, in one "cache-radar-sync", then the database
// counts in "database-stats-update", both through `app`. Fails with the
// list's error, or "Failed to emit cached tokens: {}" (then no counts).
runtime::Task<runtime::Status> emit_all_tokens_to_radar(std::shared_ptr<const events::EventEmitter> app);

// The token cache's reload hook: unless the radar initialises (its final
// push replaces this one), pushes the reloaded list in a task of its own
// through the process's emitter.
void push_all_tokens_after_reload();

}  // namespace quorvel::radar
