#pragma once

#include <cstdint>

#include "cache/candle_manager.hpp"
#include "database/pool/database_pool.hpp"
#include "runtime/task.hpp"

namespace quorvel::cache {

// Drops the candle trackers of mints that have neither a live trade nor a
// metadata row any more; a failed read keeps the tracker. The number dropped.
runtime::Task<std::uint64_t> cleanup_orphaned_trackers(CandleManager& manager, const database::DatabasePool& pool);

}  // namespace quorvel::cache
