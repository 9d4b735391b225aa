#pragma once

#include "runtime/task.hpp"

// What follows a clear of all stored data, so that the token cache agrees
// with the emptied database and the loading dialog comes to its end.
namespace quorvel::commands {

// Drops every cached token and empties the tracked-mint set.
runtime::Task<void> clear_token_cache_task();

// A second later enters the cache phase, reloads the cache from the stored
// metadata and ends the loading, also when the reload fails (logged).
runtime::Task<void> cache_reinit_task();

}  // namespace quorvel::commands
