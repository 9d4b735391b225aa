/*
 * Covers the agreement between the token cache, the database and the front end, and the removal of
 * candle trackers that have no token left. Tests fill the cache and the tables separately, run one
 * resync or tracker cleanup to its end, and then compare cache, log and sent events. When a
 * database read fails, the cached or tracked entry is expected to stay.
 */
#include "upkeep/cleanup_sync.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "cache/orphaned_trackers.hpp"
#include "events/event_emitter.hpp"
#include "upkeep_fixture.hpp"

namespace quorvel::upkeep {
namespace {

using ::testing::ElementsAre;
using testing::kMinute;
using testing::kNow;

class CleanupSync : public testing::UpkeepTest {};

TEST_F(CleanupSync, ResyncDropsWhatTheDatabaseNoLongerListsAndAddsWhatTheCacheLacks) {
  add_metadata("Aged");
  // The metadata row alone does not keep a token listed: with its last trade 25 hours back, Aged
  // counts as an orphan in the cache.
  add_tx("Aged", 1.0, 25 * 60 * kMinute);  // outside the day of live tokens
  cache_token("Aged");
  add_metadata("Both");
  add_tx("Both", 1.0, kMinute);
  cache_token("Both");
  add_metadata("Missing");
  add_tx("Missing", 1.0, kMinute);

  ASSERT_TRUE(runtime::block_on(resync_cache_with_database()).ok());

  EXPECT_TRUE(log_.contains("🔧 [RESYNC] Found 1 orphaned and 1 missing entries - fixing..."));
  EXPECT_TRUE(log_.contains("   🗑️ Removed orphaned: Aged"));
  EXPECT_TRUE(log_.contains("   ➕ Added missing: Missing"));
  EXPECT_TRUE(log_.contains("✅ [RESYNC] Cache-DB resync completed: 1 orphaned removed, 1 missing added"));
  EXPECT_FALSE(is_cached("Aged"));
  EXPECT_TRUE(is_cached("Both"));
  EXPECT_TRUE(is_cached("Missing"));
  const auto sent = events_->sent();
  // The removal is sent before the addition, so the indexes below depend on this order.
  ASSERT_THAT(quorvel::testing::event_names(sent), ElementsAre("cache-token-removed", "individual-token-update"));
  EXPECT_EQ(sent[0].value.dump(), R"({"mint":"Aged","reason":"resync_orphaned","timestamp":1700000000000})");
  EXPECT_EQ(sent[1].value.at("mint"), "Missing");

  // Without clearing, lines of the first run would still be in the log. The second run finds
  // nothing to fix, so a resync can be repeated.
  log_.clear();
  ASSERT_TRUE(runtime::block_on(resync_cache_with_database()).ok());
  EXPECT_TRUE(log_.contains("✅ [RESYNC] Cache and DB are perfectly synchronized (no orphans, no missing)"));
}

TEST_F(CleanupSync, WithoutEventsTheResyncStillFixesTheCache) {
  // The fixture still holds its own emitter in events_, which lets the last check show that
  // nothing reached it.
  events::set_event_emitter(nullptr);
  add_metadata("Missing");
  add_tx("Missing", 1.0, kMinute);
  ASSERT_TRUE(runtime::block_on(resync_cache_with_database()).ok());
  EXPECT_TRUE(is_cached("Missing"));

  runtime::block_on(notify_tokens_removed({"X", "Y"}));
  EXPECT_TRUE(log_.contains("🗑️ [CLEANUP-SYNC] Notifying frontend about 2 removed tokens (NO RELOAD)"));
  EXPECT_TRUE(log_.contains("⚠️ [CLEANUP-SYNC] No app handle available for frontend sync"));
  EXPECT_FALSE(log_.contains("Removal notification sent"));
  EXPECT_TRUE(events_->sent().empty());
}

TEST_F(CleanupSync, AFailedLiveTokenReadChangesNothing) {
  cache_token("Cached");
  add_tx("Cached", 1.0, kMinute);
  // The list of live tokens cannot be read now. The resync has to return the error, since treating
  // the failure as an empty list would turn the cached token into an orphan.
  sql("DROP TABLE tokens_metadata");
  const runtime::Status resynced = runtime::block_on(resync_cache_with_database());
  ASSERT_FALSE(resynced.ok());
  EXPECT_THAT(resynced.error(), ::testing::StartsWith("Failed to get DB tokens: "));
  EXPECT_TRUE(is_cached("Cached"));
}

TEST_F(CleanupSync, TrackersStayWhileTheirTokenHasATradeOrARow) {
  cache::CandleManager manager(0);
  for (const char* mint : {"Traded", "Listed", "Gone"}) {
    runtime::block_on(manager.record_trade(mint, cache::CandleTrade{1.0, 1.0, kNow, std::nullopt}));
  }
  add_trade_row("Traded", "open");
  add_metadata("Listed");
  // Traded has a trade but no metadata row, Listed has the row but no trade, and Gone has neither,
  // so one tracker goes.
  EXPECT_EQ(runtime::block_on(cache::cleanup_orphaned_trackers(manager, *pool_)), 1u);
  auto left = runtime::block_on(manager.tracked_mints());
  // Sorted here so that the check does not rest on the order in which the manager returns its
  // mints.
  std::sort(left.begin(), left.end());
  EXPECT_THAT(left, ElementsAre("Listed", "Traded"));

  sql("DROP TABLE tokens_metadata");
  // Traded is still held by its open trade. For Listed the metadata lookup now fails, and a failed
  // lookup counts as a reason to keep the tracker.
  EXPECT_EQ(runtime::block_on(cache::cleanup_orphaned_trackers(manager, *pool_)), 0u);
  EXPECT_TRUE(log_.contains("⚠️ [CANDLE-MANAGER] Error checking metadata for Listed: "));
  EXPECT_EQ(runtime::block_on(manager.tracked_mints()).size(), 2u);
}

}  // namespace
}  // namespace quorvel::upkeep
