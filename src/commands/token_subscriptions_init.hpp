#pragma once

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::commands {

// Loads the cached token list (reloading an empty cache from the database)
// and its mints; nothing is subscribed with them. The list's error text
// unchanged.
runtime::Task<runtime::Status> initialize_token_subscriptions();

}  // namespace quorvel::commands
