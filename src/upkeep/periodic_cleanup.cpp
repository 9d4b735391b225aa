/*
 * Runs a cleanup pass each minute that drops idle or collapsed tokens from the cache and the
 * database. A pass first checks the running time, the pool and an unexpectedly empty cache, and
 * any of these can end it early. It then judges each metadata row in turn, using database figures
 * and one shared timestamp. Condemned tokens leave the cache at once and are collected, then
 * deleted from the database in one batch. Only after that delete succeeds are the front end, the
 * candle trackers and the cache brought in line.
 */
#include "upkeep/periodic_cleanup.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_access/state.hpp"
#include "cache/cache_reload.hpp"
#include "cache/token_cache.hpp"
#include "database/mint_text.hpp"
#include "database/pool/global_pool.hpp"
#include "log/log.hpp"
#include "runtime/clock.hpp"
#include "runtime/interval.hpp"
#include "runtime/synced_clock.hpp"
#include "runtime/time.hpp"
#include "upkeep/cleanup_sync.hpp"

namespace quorvel::upkeep {
namespace {

using database::short_mint;

const logging::Logger kLog{"quorvel_v2_lib::periodic_cleanup"};

constexpr auto kPeriod = std::chrono::seconds(60);
constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kMinimumRunningMs = 120'000;
// Stands in for the running time when no start time is known. It lies above kMinimumRunningMs, so
// an unset start time does not block the passes.
constexpr std::int64_t kAssumedRunningMs = 180'000;
constexpr std::int64_t kMinimumAgeMs = 120'000;
// Compared with whole minutes by a strict greater-than, so a token goes from three full minutes
// on: 179,999 ms idle gives 2 and stays, 180,000 ms gives 3 and goes.
constexpr std::int64_t kInactiveAfterMinutes = 2;
constexpr double kPriceDropLimit = -50.0;

// Tally of one pass. The mints in removals have already been invalidated in the cache and still
// await the database delete.
struct PassCounts {
  std::vector<std::string> removals;
  std::uint32_t kept = 0;
};

// Both times must come from the same millisecond clock, as the result is a plain difference.
std::int64_t running_ms(std::int64_t now) {
  const std::int64_t* started = app_access::APP_INIT_TIME.get();
  return started ? now - *started : kAssumedRunningMs;
}

// The safety check of an empty cache; true when the pass goes on.
runtime::Task<bool> cache_is_safe_to_clean(const cache::TokenCache& cache, const database::DatabasePool& pool) {
  // An empty cache is suspicious only if the database still has tokens, so a filled one needs no
  // query.
  if (cache.entry_count() != 0) co_return true;
  const auto rows = co_await pool.get_all_token_metadata();
  if (!rows.ok()) {
    kLog.warn("❌ [CLEANUP] Failed to check DB for safety: {} - ABORTING cleanup", rows.error());
  } else if (!rows->empty()) {
    kLog.warn(
        "🚨 [CLEANUP] SAFETY ABORT: Cache is empty but DB has {} tokens - cache may have been cleared accidentally. "
        "Reinitializing cache instead of cleanup.",
        rows->size());
    // The pass ends whether or not the reload succeeds; the next tick looks at the cache afresh.
    const runtime::Status reloaded = co_await cache::trigger_cache_reload();
    if (!reloaded.ok()) kLog.warn("❌ [CLEANUP] Failed to reinitialize cache: {}", reloaded.error());
  } else {
    kLog.info(" [CLEANUP] Cache and DB both empty - nothing to clean");
  }
  co_return false;
}

// Decides on one token in a fixed order: age, open trades, then the removal rules. Each path
// either raises kept by one or adds the mint to removals, so together they account for every row.
runtime::Task<void> judge_token(const database::TokenMetadata& row, std::int64_t now,
                                const database::DatabasePool& pool, cache::TokenCache& cache, PassCounts& counts) {
  const std::string& mint = row.mint;
  const std::string_view token = short_mint(mint);
  const auto span = co_await pool.get_token_transaction_timestamps(mint);
  // Without timestamps neither age nor idleness is known, so the token is kept.
  if (!span.ok()) {
    kLog.warn("❌ [CLEANUP] Failed to get timestamps for {}: {} - SKIPPING for safety", token, span.error());
    ++counts.kept;
    co_return;
  }
  // With no transactions both ends fall back to the metadata time. A token fetched five minutes
  // ago that never traded is thus five minutes old and five minutes idle, which passes the age
  // test and meets the idle rule.
  std::int64_t earliest = row.fetched_at;
  std::int64_t latest = row.fetched_at;
  if (*span) {
    earliest = (*span)->first;
    latest = (*span)->last;
  } else {
    kLog.warn("⚠️ [CLEANUP] No transactions found for token {} - using metadata timestamp", token);
  }
  const std::int64_t age_minutes = (now - earliest) / kMinuteMs;
  // A transaction newer than the start of the pass makes this zero or negative, which counts as
  // not idle.
  const std::int64_t idle_minutes = (now - latest) / kMinuteMs;
  // Protection ends at exactly 120,000 ms. The test comes before the trade and price queries, so
  // new tokens cost only one query.
  if (now - earliest < kMinimumAgeMs) {
    kLog.info("🛡️ [PROTECTED] {} is too new ({}min old) - protecting from cleanup", token, age_minutes);
    ++counts.kept;
    co_return;
  }

  const auto trades = co_await pool.get_open_trades_for_mint(mint);
  // A failed lookup is treated like an open trade, because removing a token that is still being
  // traded would be worse than keeping a stale one.
  if (!trades.ok() || !trades->empty()) {
    if (!trades.ok()) {
      kLog.warn("⚠️ [CLEANUP] Failed to check open trades for token {} - SKIPPING for safety: {}", token,
                trades.error());
    }
    kLog.info("🔒 [PROTECTED] {} has open trades - NEVER REMOVE regardless of rules", token);
    ++counts.kept;
    co_return;
  }

  const auto change = co_await pool.get_token_price_change(mint);
  if (!change.ok()) kLog.warn("⚠️ [CLEANUP] Failed to get price change for {}: {} - using 0.0", token, change.error());
  // Zero lies above the price limit, so an unreadable price can never be the reason for a removal;
  // the idle rule still applies.
  const double price_change = change.ok() ? *change : 0.0;

  std::optional<std::string> reason;
  // Idleness is tested first, so a token that meets both rules is logged with the idle reason
  // only.
  if (idle_minutes > kInactiveAfterMinutes) {
    reason = fmt::format("No tx for {}min (DB check)", idle_minutes);
  } else if (price_change < kPriceDropLimit) {
    reason = fmt::format("Price drop {:.1f}% (DB check)", price_change);
  }
  kLog.info("{} {} | {:.1f}% (DB) | Age:{}min (DB) | LastTX:{}min (DB) | Reason: {}",
            reason ? "🗑️ REMOVE" : "✅ KEEP", token, price_change, age_minutes, idle_minutes,
            reason ? *reason : "meets criteria");
  if (!reason) {
    ++counts.kept;
    co_return;
  }
  // Only the cache entry goes here; the rows follow in remove_from_database once all tokens are
  // judged.
  cache.invalidate(mint);
  counts.removals.push_back(mint);
  kLog.info("🗑️ [REMOVED-DB] {} - {}", token, *reason);
}

runtime::Task<void> remove_from_database(const std::vector<std::string>& removals) {
  kLog.info(" [DB-CLEANUP] Removing {} tokens from database...", removals.size());
  const std::optional<database::DatabasePool> pool = database::get_global_database_pool();
  if (!pool) {
    kLog.warn(" [DB-ERROR] No database pool available for cleanup");
    co_return;
  }
  const auto removed = co_await pool->cleanup_by_mint_list(removals);
  // After a failed delete the rows may still exist, so neither the front end nor the trackers are
  // told of a removal.
  if (!removed.ok()) {
    kLog.warn(" [DB-ERROR] Failed to remove tokens from DB: {}", removed.error());
    co_return;
  }
  kLog.info(" [DB-SUCCESS] Removed {} tokens and {} transactions from DB", removed->deleted, removed->remaining);
  // These steps need the delete to be done: the trackers are checked against the database, and the
  // resync takes its list of live tokens from it.
  co_await notify_tokens_removed(removals);
  co_await cleanup_orphaned_candle_trackers();
  kLog.info("🔄 [CLEANUP-RESYNC] Forcing cache-DB resync after periodic cleanup...");
  const runtime::Status resynced = co_await resync_cache_with_database();
  if (resynced.ok()) {
    kLog.info("✅ [CLEANUP-RESYNC] Cache successfully resynced with DB");
  } else {
    kLog.warn("⚠️ [CLEANUP-RESYNC] Failed to resync cache after cleanup: {}", resynced.error());
  }
}

}  // namespace

runtime::Task<void> periodic_cleanup_loop() {
  kLog.info("🕐 [PERIODIC-CLEANUP] Waiting 1 minute before starting cleanup (APP STARTUP RULE)...");
  co_await runtime::sleep_for(kPeriod);
  kLog.info("✅ [PERIODIC-CLEANUP] 1 minute elapsed - starting simple periodic cleanup");
  // This pass may still skip itself, since the sleep is 60 s but running_ms must reach 120 s.
  co_await run_simple_cleanup();
  runtime::Interval ticks(kPeriod, runtime::MissedTicks::Skip);
  kLog.info("🔄 [PERIODIC-CLEANUP] Simple cleanup loop started - every 60 seconds");
  for (;;) {
    co_await ticks.tick();
    kLog.info(" [PERIODIC-CLEANUP]  Tick - running simple cleanup");
    // The pass is awaited before the next tick, so passes of this loop do not overlap.
    co_await run_simple_cleanup();
  }
}

runtime::Task<void> run_simple_cleanup() {
  const runtime::Clock::time_point started = runtime::Clock::now();
  // Holding the shared pointer keeps the cache alive across all suspensions of the pass.
  const std::shared_ptr<cache::TokenCache> cache = cache::token_cache();
  // Read once, so every token is measured against the same moment however long the queries take.
  const std::int64_t now = runtime::synced_now_ms();

  const std::int64_t running = running_ms(now);
  if (running < kMinimumRunningMs) {
    kLog.info(" [CLEANUP] App only running for {}min, need 2min minimum - skipping", running / kMinuteMs);
    co_return;
  }
  kLog.info(" [CLEANUP] Starting SIMPLE cleanup with {} tokens in cache", cache->entry_count());
  kLog.info(" [CLEANUP] SIMPLE RULES ONLY:");
  kLog.info("   1. No tx for > 2 minutes");
  kLog.info("   2. Price < -50%");
  kLog.info("   3. NEVER remove if trade is open");

  const std::optional<database::DatabasePool> pool = database::get_global_database_pool();
  if (!pool) {
    kLog.warn("❌ [CLEANUP] No database pool available - ABORTING cleanup to protect open trades");
    co_return;
  }
  const bool safe = co_await cache_is_safe_to_clean(*cache, *pool);
  if (!safe) co_return;

  const auto rows = co_await pool->get_all_token_metadata();
  if (!rows.ok()) {
    kLog.warn("❌ [CLEANUP] Failed to fetch tokens from database: {} - ABORTING", rows.error());
    co_return;
  }
  kLog.info(" [CLEANUP] Analyzing {} tokens from DATABASE (not cache)", rows->size());
  PassCounts counts;
  // Tokens are judged one after another, so counts needs no lock.
  for (const auto& row : *rows) co_await judge_token(row, now, *pool, *cache, counts);
  if (!counts.removals.empty()) co_await remove_from_database(counts.removals);

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(runtime::Clock::now() - started).count();
  if (!counts.removals.empty()) {
    kLog.info(" [SIMPLE-CLEANUP] Removed {} tokens, kept {} tokens ({}ms)", counts.removals.size(), counts.kept,
              elapsed);
  } else {
    kLog.info(" [SIMPLE-CLEANUP] No tokens removed - all meet criteria ({} kept, {}ms)", counts.kept, elapsed);
  }
}

}  // namespace quorvel::upkeep
