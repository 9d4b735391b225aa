#include "cache/cache_database_sync.hpp"

#include <string>
#include <unordered_set>
#include <vector>

#include "cache/token_cache.hpp"
#include "cache/token_sources.hpp"
#include "log/log.hpp"
#include "utils/log_text.hpp"

namespace quorvel::cache {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::cache::token_cache"};

}  // namespace

runtime::Task<runtime::Result<std::size_t>> synchronize_cache_with_database() {
  kLog.info("🔄 [CACHE-SYNC] Starting forced cache-database synchronization");
  const auto pool = pool_token_store_reads();
  if (!pool) co_return runtime::Result<std::size_t>::failure("Database pool not available");
  // A copy: the set is not held while the database answers.
  std::vector<std::string> mints;
  {
    auto tracked = co_await TRACKED_MINTS.read();
    mints.assign(tracked->begin(), tracked->end());
  }
  std::size_t removed = 0;
  if (mints.empty()) co_return removed;
  const auto stored = co_await pool->mints_with_stored_transactions(mints);
  const std::unordered_set<std::string> with_trades =
      stored.ok() ? std::unordered_set<std::string>(stored.value().begin(), stored.value().end())
                  : std::unordered_set<std::string>{};
  for (const auto& mint : mints) {
    if (!stored.ok()) {
      kLog.warn("⚠️ [CACHE-SYNC] Error checking token {}: {}", utils::short_address(mint), stored.error());
      continue;
    }
    if (with_trades.contains(mint)) continue;
    kLog.warn("🧹 [CACHE-SYNC] Removing orphaned token {} (no DB transactions)", utils::short_address(mint));
    co_await remove_cached_token(mint);
    ++removed;
  }
  co_return removed;
}

}  // namespace quorvel::cache
