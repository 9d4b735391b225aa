#include "radar/live_updates.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "cache/cached_token_list.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_calculation.hpp"
#include "database/pool/after_write_events.hpp"
#include "database/pool/global_pool.hpp"
#include "log/log.hpp"
#include "radar/radar_init_flags.hpp"
#include "radar/radar_token_json.hpp"
#include "runtime/interval.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/json/writer.hpp"
#include "utils/log_text.hpp"

namespace quorvel::radar {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::commands::radar"};

using records::TokenData;
using MintSet = std::unordered_set<std::string>;

constexpr const char* kOrphanReason = "orphaned_cache_entry_cleanup";
constexpr const char* kRemovedReason = "process_live_updates_removed";

// The mints of `from` that `other` lacks.
std::vector<std::string> missing_from(const MintSet& from, const MintSet& other) {
  std::vector<std::string> missing;
  for (const auto& mint : from) {
    if (!other.contains(mint)) missing.push_back(mint);
  }
  return missing;
}

// Drops the mints that `listed` names, all of them when it cannot be read:
// a token leaves the cache and the database only when the database says it
// may.
runtime::Task<std::vector<std::string>> without_listed(std::vector<std::string> mints, const char* check,
                                                       runtime::Task<runtime::Result<std::vector<std::string>>> listed) {
  const auto keep = co_await std::move(listed);
  if (!keep.ok()) {
    kLog.warn("⚠️ [LIVE-UPDATE] Failed to check {} - SKIPPING {} removed tokens for safety: {}", check, mints.size(),
              keep.error());
    co_return std::vector<std::string>{};
  }
  const MintSet kept(keep->begin(), keep->end());
  std::erase_if(mints, [&](const std::string& mint) { return kept.contains(mint); });
  co_return mints;
}

// A token traded in the last 24 hours is not removed, even while its
// metadata is not stored yet (its creation is cached before the metadata
// fetch ends).
runtime::Task<std::vector<std::string>> without_recent_trades(const database::DatabasePool& pool,
                                                              std::vector<std::string> mints) {
  if (mints.empty()) co_return mints;
  auto traded = pool.get_traded_mints_among(mints);
  co_return co_await without_listed(std::move(mints), "recent trades", std::move(traded));
}

// As in every other clean-up, a token with an open or partial trade stays in
// the cache and the database, since deleting it would close its trades
// without a sale.
runtime::Task<std::vector<std::string>> without_active_trades(const database::DatabasePool& pool,
                                                              std::vector<std::string> mints) {
  if (mints.empty()) co_return mints;
  co_return co_await without_listed(std::move(mints), "open trades", pool.get_active_trade_mints());
}

runtime::Task<void> remove_orphans(const events::EventEmitter& app, const std::vector<std::string>& orphans) {
  if (orphans.empty()) co_return;
  kLog.warn("🧹 [CACHE-CLEANUP] Found {} orphaned cache entries not in DB, removing...", orphans.size());
  for (const auto& mint : orphans) {
    co_await cache::remove_cached_token(mint);
    const runtime::Status sent = database::emit_cache_token_removed(app, mint, kOrphanReason);
    if (!sent.ok()) {
      kLog.warn("❌ Failed to emit orphaned removal event for {}: {}", utils::short_address(mint), sent.error());
    }
  }
  kLog.info("✅ [CACHE-CLEANUP] Removed {} orphaned cache entries", orphans.size());
}

runtime::Task<std::vector<TokenData>> add_new_tokens(const std::vector<std::string>& mints) {
  std::vector<TokenData> added;
  for (const auto& mint : mints) {
    auto token = co_await cache::calculate_token_data(mint);
    if (!token.ok()) {
      kLog.warn("❌ Failed to add new token {}: {}", utils::short_address(mint), token.error());
      continue;
    }
    co_await cache::insert_cached_token(mint, token.value());
    added.push_back(std::move(token.value()));
  }
  co_return added;
}

runtime::Task<void> purge_removed(const database::DatabasePool& pool, const std::vector<std::string>& removed) {
  if (removed.empty()) co_return;
  for (const auto& mint : removed) {
    co_await cache::remove_cached_token(mint);
    if (const auto events = events::get_event_emitter()) {
      const runtime::Status sent = database::emit_cache_token_removed(*events, mint, kRemovedReason);
      if (sent.ok()) {
        kLog.info("📡 Emitted cache-token-removed for {}", utils::short_address(mint));
      } else {
        kLog.warn("❌ Failed to emit token removal event for {}: {}", utils::short_address(mint), sent.error());
      }
    }
  }
  // One clean-up for them all: each clean-up is followed by a statistics
  // pass over every stored mint, and one per mint would hold up the
  // database's reads for seconds.
  const auto deleted = co_await pool.cleanup_by_mint_list(removed);
  if (deleted.ok()) co_return;
  for (const auto& mint : removed) {
    kLog.warn("❌ Failed to delete token {} from database: {}", utils::short_address(mint), deleted.error());
  }
}

// Written as text: the rows of a full cache are the pass's largest cost.
events::JsonText updated_payload(const std::vector<TokenData>& cached, const std::vector<TokenData>& added) {
  events::JsonText payload;
  utils::json::TextWriter w(payload.text);
  begin_token_list_payload(w, cached.size());
  w.key("source");
  w.string(kLiveUpdateSource);
  w.key("timestamp");
  w.integer(runtime::synced_now_ms());
  w.key("tokens");
  write_radar_token_rows(w, cached);
  w.key("updated_count");
  w.unsigned_integer(added.size());
  w.key("updated_mints");
  w.begin_array();
  for (const auto& token : added) w.string(token.mint);
  w.end_array();
  w.end_object();
  return payload;
}

runtime::Task<void> emit_live_stats(const events::EventEmitter& app) {
  const auto pool = database::get_global_database_pool();
  if (!pool) co_return;
  const auto stats = co_await pool->get_token_stats();
  if (!stats.ok()) co_return;
  const auto cache_stats = co_await cache::get_token_cache_stats();
  const nlohmann::json payload = {{"cache_tokens", cache_stats["entry_count"]},
                                  {"source", "live_update_sync"},
                                  {"timestamp", runtime::synced_now_ms()},
                                  {"tokens", stats->total_tokens},
                                  {"transactions", stats->total_transactions}};
  const runtime::Status sent = app.emit("database-stats-update", payload);
  if (sent.ok()) {
    kLog.info("✅ [DB-SYNC] DB stats emitted: {} tokens, {} transactions", stats->total_tokens,
              stats->total_transactions);
  } else {
    kLog.warn("❌ Failed to emit DB stats sync: {}", sent.error());
  }
}

}  // namespace

runtime::Task<runtime::Status> process_live_updates(std::shared_ptr<const events::EventEmitter> app) {
  const auto pool = database::get_global_database_pool();
  if (!pool) co_return runtime::Status::failure("Database pool not available");
  // A token is cached once its first trade is held, maybe before that
  // trade's write is queued. The writes queued before the pass commit first,
  // the cache is listed before the live mints are read, and the recent-trade
  // check counts the held trades too, so no listed token with a trade under
  // way is taken for an orphan.
  const runtime::Status settled = co_await pool->wait_for_queued_writes();
  if (!settled.ok()) co_return runtime::Status::failure("Failed to get all tokens: " + settled.error());
  const auto validated = co_await cache::get_all_cached_mints_validated();
  const MintSet cache_mints(validated.begin(), validated.end());
  // Only the mints of the live list are used: they are read without records.
  auto live = co_await pool->get_live_token_mints();
  if (!live.ok()) co_return runtime::Status::failure("Failed to get all tokens: " + live.error());
  const MintSet database_mints(live.value().begin(), live.value().end());

  auto gone = co_await without_recent_trades(*pool, missing_from(cache_mints, database_mints));
  const auto added = co_await add_new_tokens(missing_from(database_mints, cache_mints));
  // The trades are read after the new tokens are scored, right before the
  // removals, so that a trade opened meanwhile still keeps its token. The
  // removed tokens are the orphans once more: the second notice goes to
  // every window, the purge to the database.
  const auto removed = co_await without_active_trades(*pool, std::move(gone));
  co_await remove_orphans(*app, removed);
  co_await purge_removed(*pool, removed);
  if (added.empty() && removed.empty()) co_return runtime::Status{};

  const auto cached = co_await cache::get_all_cached_tokens_validated();
  if (added.empty() && cached.empty()) co_return runtime::Status{};
  const runtime::Status sent = app->emit("cache-tokens-updated", updated_payload(cached, added));
  if (!sent.ok()) {
    kLog.warn("❌ [LIVE-UPDATE] Failed to emit cache update: {}", sent.error());
    co_return runtime::Status{};
  }
  kLog.info("✅ [LIVE-UPDATE] Cache update emitted successfully with {} tokens", cached.size());
  co_await emit_live_stats(*app);
  co_return runtime::Status{};
}

runtime::Task<void> radar_live_update_loop(std::shared_ptr<const events::EventEmitter> app) {
  runtime::Interval interval(kLiveUpdatePeriod, runtime::MissedTicks::Skip);
  for (;;) {
    co_await interval.tick();
    if (RADAR_INIT_IN_PROGRESS.load()) continue;
    const runtime::Status pass = co_await process_live_updates(app);
    if (!pass.ok()) kLog.warn("❌ Process live updates error: {}", pass.error());
  }
}

runtime::Task<std::size_t> emit_cache_tokens_removed(std::vector<std::string> mints) {
  if (mints.empty()) co_return 0;
  for (const auto& mint : mints) co_await cache::remove_cached_token(mint);
  if (const auto events = events::get_event_emitter()) {
    const nlohmann::json payload = {{"action", "tokens_removed"},
                                    {"count", mints.size()},
                                    {"mints", mints},
                                    {"source", kCacheRemovalSource},
                                    {"timestamp", runtime::synced_now_ms()}};
    (void)events->emit("cache-tokens-removed", payload);
  }
  co_return mints.size();
}

}  // namespace quorvel::radar
