#pragma once

#include <functional>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::cache {

// Calculates every token of the stored metadata anew into the cache (rows
// and trades read 50 tokens at a time, each record as calculate_token_data
// makes it), marks each loaded mint in the anti-spam sets, and emits
// "cache-init-progress" per token, then "cache-init-complete"; over an empty
// database it empties the cache and emits "cache-init-complete" with zero
// counts, then "cache-cleared". A token whose calculation fails is counted
// as processed, not loaded.
runtime::Task<runtime::Status> reload_cache_from_database();

// Called after a reload that found tokens has sent "cache-init-complete";
// the radar pushes the reloaded list from here. An empty function withdraws it.
using ReloadPush = std::function<void()>;
void set_reload_push(ReloadPush push);

// Runs the reload unless one is running already; a request during a
// reload logs a warning and succeeds at once. The scan's result.
runtime::Task<runtime::Status> trigger_cache_reload();

}  // namespace quorvel::cache
