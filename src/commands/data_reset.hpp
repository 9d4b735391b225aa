#pragma once

#include <string>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::commands {

// Deletes every trade, stored trade and token metadata row, then brings the
// running program back to a fresh load: the loading restarts, the token
// cache is emptied and reloaded a second later, and the front end is told
// ("global-cache-reset", "cache-cleared", "trades-cleared"). A failed delete
// answers its text and does nothing else.
runtime::Task<runtime::Result<std::string>> clear_all_database_data();

}  // namespace quorvel::commands
