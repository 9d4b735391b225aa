#pragma once

#include <chrono>

#include "runtime/clock.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::cache {

inline constexpr runtime::Clock::duration kSyncCheckPeriod = std::chrono::seconds(120);
// A check that takes longer is abandoned until the next period.
inline constexpr runtime::Clock::duration kSyncCheckTimeLimit = std::chrono::seconds(60);

// Checks every cached token against its stored trades, dropping orphans;
// after a removal emits "cache-force-refresh-after-cleanup" so that the
// front end rebuilds its list. The number of tokens removed.
runtime::Task<std::size_t> verify_cache_db_sync();

// Runs verify_cache_db_sync every period under the time limit; never ends.
runtime::Task<void> sync_check_loop();

}  // namespace quorvel::cache
