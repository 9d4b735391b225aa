/*
 * Reconciles the token cache with the database in two ways and words the outcome as text. The
 * shorter one leaves the work to the cache layer. The longer one reads the live tokens and then
 * the cached ones, compares them as sets of mints, removes what only the cache has, and calculates
 * what only the database has, announcing each change. Both sets are taken once and not refreshed
 * while the loops run.
 */
#include "radar/forced_sync.hpp"

#include <cstdint>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "cache/cache_database_sync.hpp"
#include "cache/cached_token_list.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_calculation.hpp"
#include "database/pool/after_write_events.hpp"
#include "database/pool/global_pool.hpp"
#include "log/log.hpp"
#include "radar/events_token_update.hpp"

namespace quorvel::radar {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::commands::radar"};

constexpr const char* kOrphanedReason = "force_sync_orphaned";

// A mint listed twice counts once, so the numbers reported later are numbers of distinct tokens.
template <class Tokens>
std::unordered_set<std::string> mints_of(const Tokens& tokens) {
  std::unordered_set<std::string> mints;
  for (const auto& token : tokens) mints.insert(token.mint);
  return mints;
}

// The order is that of the hash set, so callers must not rely on it. With from {A, B} and without
// {B, C} the result is {A}; with the arguments swapped it is {C}.
std::vector<std::string> difference(const std::unordered_set<std::string>& from,
                                    const std::unordered_set<std::string>& without) {
  std::vector<std::string> left;
  for (const auto& mint : from) {
    if (!without.contains(mint)) left.push_back(mint);
  }
  return left;
}

}  // namespace

runtime::Task<runtime::Result<std::string>> force_cache_db_synchronization() {
  runtime::Result<std::size_t> removed = co_await cache::synchronize_cache_with_database();
  if (!removed.ok()) co_return runtime::Error{"Cache-DB sync failed: " + removed.error()};
  co_return fmt::format("Cache-DB sync complete: removed {} orphaned tokens", removed.value());
}

runtime::Task<runtime::Result<std::string>> force_cache_db_sync(std::shared_ptr<const events::EventEmitter> app) {
  kLog.info("🔄 [FORCE-SYNC] Starting forced cache-database synchronization");
  const auto pool = database::get_global_database_pool();
  if (!pool) co_return runtime::Error{"Database pool not available"};
  auto live = co_await pool->get_live_tokens_data(std::nullopt);
  // Returns before the cache is touched: an unreadable list taken for an empty one would make
  // every cached token an orphan.
  if (!live.ok()) co_return runtime::Error{"Failed to get DB tokens: " + live.error()};
  const std::unordered_set<std::string> in_database = mints_of(live.value());
  const std::vector<records::TokenData> cached = co_await cache::get_all_cached_tokens_validated();
  const std::unordered_set<std::string> in_cache = mints_of(cached);

  std::uint32_t removed = 0;
  for (const std::string& mint : difference(in_cache, in_database)) {
    // The entry goes before its event, and it is counted whether or not the event could be sent.
    co_await cache::remove_cached_token(mint);
    (void)database::emit_cache_token_removed(*app, mint, kOrphanedReason);
    ++removed;
  }
  std::uint32_t added = 0;
  for (const std::string& mint : difference(in_database, in_cache)) {
    runtime::Result<records::TokenData> calculated = co_await cache::calculate_token_data(mint);
    // One failed calculation does not end the pass: the token is left out of the cache and the
    // count, and a later call tries it again while it is still live.
    if (!calculated.ok()) continue;
    co_await cache::insert_cached_token(mint, calculated.value());
    // This succeeds without sending while the radar initialises; the token counts as added either
    // way.
    const runtime::Status announced = co_await radar::emit_individual_token_update(*app, calculated.value());
    (void)announced;
    ++added;
  }
  kLog.info("✅ [FORCE-SYNC] Removed {} orphaned, added {} missing cache entries", removed, added);
  co_return fmt::format("Sync complete: removed {} orphaned, added {} missing", removed, added);
}

}  // namespace quorvel::radar
