#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "events/event_emitter.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::radar {

inline constexpr std::chrono::seconds kLiveUpdatePeriod{10};
// The "source" of the radar pushes that the live updates send.
inline constexpr const char* kLiveUpdateSource = "token_cache_live_updates";
inline constexpr const char* kCacheRemovalSource = "token_cache_removal";

// One pass: the token cache follows the tokens traded in the last 24 hours.
// Tokens no longer live leave the cache and the database, new live tokens
// are scored and cached, and when anything changed the whole list goes to
// the radar ("cache-tokens-updated", then "database-stats-update") through
// `app`. Fails only when the pool or the live list is missing.
runtime::Task<runtime::Status> process_live_updates(std::shared_ptr<const events::EventEmitter> app);

// A pass at once, then on a 10 s grid that skips the points it misses; no
// pass while the radar initialises. Never returns.
runtime::Task<void> radar_live_update_loop(std::shared_ptr<const events::EventEmitter> app);

// Drops the mints from the token cache and sends "cache-tokens-removed" with
// all of them (duplicates kept) through the process's emitter. The number
// of mints given.
runtime::Task<std::size_t> emit_cache_tokens_removed(std::vector<std::string> mints);

}  // namespace quorvel::radar
