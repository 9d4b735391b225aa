/*
 * Covers two ways of bringing the cache into line with the database. The synchronization command
 * just removes cached tokens that have no stored trade at all, whereas the forced sync compares
 * the cache with the live list, removing what is no longer live and adding what is missing. The
 * forced sync also announces its changes through events_. Both must leave tokens alone when the
 * database can't be read, since a failed read does not show that a token is gone.
 */
#include "radar/forced_sync.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "cache/pool_token_store.hpp"
#include "database/pool/global_pool.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"
#include "support/token_panel_fixture.hpp"

namespace quorvel::radar {
namespace {

using nlohmann::json;
using ForcedSync = testing::TokenPanelTest;
using ::quorvel::testing::err;
using ::quorvel::testing::ok;

// Old enough to fall off the live list, while the trade itself stays stored.
constexpr std::int64_t kTwoDaysMs = 48LL * 3'600'000;

TEST_F(ForcedSync, SynchronizationRemovesOnlyTokensWithoutAnyStoredTrade) {
  // An empty cache is a success with a count of 0.
  EXPECT_EQ(call("force_cache_db_synchronization"), ok("Cache-DB sync complete: removed 0 orphaned tokens"));
  add_trade("OldTrade", kTwoDaysMs);
  cache_token("OldTrade", 10.0);
  cache_token("NoTrades", 10.0);
  EXPECT_EQ(call("force_cache_db_synchronization"), ok("Cache-DB sync complete: removed 1 orphaned tokens"));
  EXPECT_TRUE(is_cached("OldTrade")) << "a trade of any age keeps it";
  EXPECT_FALSE(is_cached("NoTrades"));

  // A check that fails keeps the tokens and is not counted. A token already
  // seen with trades is not asked again: one not seen yet makes the read.
  cache_token("Unread", 10.0);
  // Without the table each check for trades fails, which must not be taken for a token without
  // trades.
  sql("DROP TABLE raw_transactions");
  ::quorvel::testing::LogCapture logs;
  EXPECT_EQ(call("force_cache_db_synchronization"), ok("Cache-DB sync complete: removed 0 orphaned tokens"));
  EXPECT_TRUE(is_cached("OldTrade"));
  EXPECT_TRUE(is_cached("Unread"));
  EXPECT_TRUE(logs.contains("⚠️ [CACHE-SYNC] Error checking token OldTrade: "));
  // Both names are logged, so one failed check does not end the pass over the others.
  EXPECT_TRUE(logs.contains("⚠️ [CACHE-SYNC] Error checking token Unread: "));

  // With the pool and the store's reads both gone the command fails as a whole, where single
  // failed checks above still gave a success.
  database::clear_database_pool();
  cache::set_pool_token_store_reads(nullptr);
  EXPECT_EQ(call("force_cache_db_synchronization"), err("Cache-DB sync failed: Database pool not available"));
}

TEST_F(ForcedSync, SyncFollowsTheLiveListAndAnnouncesEachChange) {
  // Three live tokens with different fates: LiveHeld is cached already, LiveMiss has to be added,
  // and LiveFail can't be recalculated.
  for (const char* mint : {"LiveHeld", "LiveMiss", "LiveFail"}) {
    add_metadata(mint, now_ - 1'000);
    add_trade(mint, 60'000);
  }
  add_metadata("OldTrade", now_ - 1'000);
  add_trade("OldTrade", kTwoDaysMs);
  cache_token("LiveHeld", 10.0);
  cache_token("OldTrade", 10.0);
  cache_token("NoTrades", 10.0);
  failing_mints_->insert("LiveFail");

  ::quorvel::testing::LogCapture logs;
  const auto synced = runtime::block_on(force_cache_db_sync(events_));
  ASSERT_TRUE(synced.ok()) << synced.error();
  // NoTrades leaves through the validated listing, uncounted and unannounced.
  EXPECT_EQ(synced.value(), "Sync complete: removed 1 orphaned, added 1 missing");
  // LiveMiss is the one added. LiveFail stays out of the count because its recalculation failed,
  // and that failure does not fail the sync.
  EXPECT_TRUE(logs.contains("✅ [FORCE-SYNC] Removed 1 orphaned, added 1 missing cache entries"));
  EXPECT_TRUE(is_cached("LiveHeld"));
  EXPECT_TRUE(is_cached("LiveMiss"));
  EXPECT_FALSE(is_cached("LiveFail"));
  EXPECT_FALSE(is_cached("OldTrade"));
  EXPECT_FALSE(is_cached("NoTrades"));

  const auto sent = events_->sent();
  ASSERT_EQ(sent.size(), 2u);
  // Found by name and not by position, so the test does not fix the order of the removal and the
  // update.
  const auto removal = std::find_if(sent.begin(), sent.end(), [](const auto& s) { return s.event == "cache-token-removed"; });
  ASSERT_NE(removal, sent.end());
  const json removed = json::parse(removal->text);
  EXPECT_EQ(removed["mint"], "OldTrade");
  EXPECT_EQ(removed["reason"], "force_sync_orphaned");
  EXPECT_TRUE(removed["timestamp"].is_number_integer());
  // The update belongs to LiveMiss, as LiveHeld was cached before and needs no announcement.
  EXPECT_EQ(::quorvel::testing::count_of(sent, "individual-token-update"), 1u);

  // Announcements that fail change nothing in the sync or its counts.
  add_metadata("LiveNew1", now_ - 1'000);
  add_trade("LiveNew1", 60'000);
  add_metadata("OldTrad2", now_ - 1'000);
  add_trade("OldTrad2", kTwoDaysMs);
  cache_token("OldTrad2", 10.0);
  // From here on each emission fails, while the database and the cache still work.
  events_->fail_with("window gone");
  const auto unannounced = runtime::block_on(force_cache_db_sync(events_));
  ASSERT_TRUE(unannounced.ok()) << unannounced.error();
  // A second round with one new change of each kind. LiveFail is still missing and fails again, so
  // the count of added tokens is 1 for LiveNew1.
  EXPECT_EQ(unannounced.value(), "Sync complete: removed 1 orphaned, added 1 missing");
  EXPECT_TRUE(is_cached("LiveNew1"));
  EXPECT_FALSE(is_cached("OldTrad2"));
}

TEST_F(ForcedSync, SyncChangesNothingWhenTheLiveListCannotBeRead) {
  add_trade("HeldMint", 60'000);
  cache_token("HeldMint", 10.0);
  // The live list needs this table. Renaming it breaks that read but leaves the stored trades
  // readable.
  sql("ALTER TABLE tokens_metadata RENAME TO tokens_metadata_gone");
  const auto synced = runtime::block_on(force_cache_db_sync(events_));
  ASSERT_FALSE(synced.ok());
  EXPECT_EQ(synced.error().rfind("Failed to get DB tokens: ", 0), 0u) << synced.error();
  // Had the failed read passed for an empty live list, HeldMint would have been removed as an
  // orphan.
  EXPECT_TRUE(is_cached("HeldMint"));
  EXPECT_TRUE(events_->sent().empty());

  database::clear_database_pool();
  // The absent pool is reported without the "Failed to get DB tokens: " prefix, as it is noticed
  // before the list is read.
  EXPECT_EQ(runtime::block_on(force_cache_db_sync(events_)).error(), "Database pool not available");
}

}  // namespace
}  // namespace quorvel::radar
