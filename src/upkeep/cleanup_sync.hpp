#pragma once

#include <string>
#include <vector>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

// What follows a periodic cleanup's removal from the database: the front
// end, the candle trackers and the token cache are brought in line.
namespace quorvel::upkeep {

// Sends "cache-tokens-removed" for the removed mints, in their order.
runtime::Task<void> notify_tokens_removed(std::vector<std::string> mints);

// Drops the candle trackers of tokens that are gone; nothing before the
// candle builder exists.
runtime::Task<void> cleanup_orphaned_candle_trackers();

// Removes cached tokens that the database no longer lists as live and
// recalculates live ones the cache lacks. Fails, changing nothing, without a
// pool or when the database's list cannot be read.
runtime::Task<runtime::Status> resync_cache_with_database();

}  // namespace quorvel::upkeep
