/*
 * Follows a token from a sync, or from a database write, into the cache and out as an event. The
 * fixture installs a recording emitter and the radar's sync adapter as global services, so a
 * metadata row stored through the pool ends in the same sync that other tests call directly.
 * Failures are followed through each layer, which puts its own prefix before the cause.
 */
#include "radar/cache_sync.hpp"

#include <gtest/gtest.h>

#include "cache/token_cache.hpp"
#include "database/pool/after_write_events.hpp"
#include "database/pool/follow_up_services.hpp"
#include "events/event_emitter.hpp"
#include "radar/radar_init_flags.hpp"
#include "support/log_capture.hpp"
#include "support/radar_pool_fixture.hpp"
#include "support/recording_emitter.hpp"

namespace quorvel::radar {
namespace {

using namespace std::chrono_literals;

class CacheSync : public testing::RadarPoolTest {
 protected:
  // The base fixture goes first, then the global hooks. TearDown undoes them in the reverse order.
  void SetUp() override {
    RadarPoolTest::SetUp();
    events::set_event_emitter(events_);
    database::set_token_cache_sync(std::make_shared<RadarTokenCacheSync>());
  }
  void TearDown() override {
    // The flag is global, so a test that raised it must not leave it set for the next one.
    RADAR_INIT_IN_PROGRESS.store(false);
    database::set_token_cache_sync(nullptr);
    events::set_event_emitter(nullptr);
    RadarPoolTest::TearDown();
  }
  std::vector<std::string> updates() const {
    std::vector<std::string> texts;
    for (const auto& sent : events_->sent()) {
      if (sent.event == "individual-token-update") texts.push_back(sent.text);
    }
    return texts;
  }

  std::shared_ptr<::quorvel::testing::RecordingEmitter> events_ =
      std::make_shared<::quorvel::testing::RecordingEmitter>();
};

TEST_F(CacheSync, ASyncedTokenIsCachedAndShownEvenWhileTheRadarStarts) {
  add_metadata("SyncMint1", now_ - 1'000);
  add_trade("SyncMint1", 5'000);
  // The flag makes emit_individual_token_update stay silent, yet a synced token must still be
  // shown.
  RADAR_INIT_IN_PROGRESS.store(true);
  ASSERT_TRUE(runtime::block_on(sync_token_into_cache("SyncMint1")).ok());
  const auto cached = runtime::block_on(cache::get_cached_token("SyncMint1"));
  ASSERT_TRUE(cached);
  // One event is expected, and its text must equal the cached record's compact form to the byte.
  EXPECT_EQ(updates(), std::vector<std::string>{cached->serialize_compact()});
}

TEST_F(CacheSync, AFailedSyncIsReportedByItAndByItsFollowUp) {
  add_metadata("SyncMint1Long", now_ - 1'000);
  failing_mints_->insert("SyncMint1Long");
  ::quorvel::testing::LogCapture logs;
  const runtime::Status synced = runtime::block_on(sync_token_into_cache("SyncMint1Long"));
  ASSERT_FALSE(synced.ok());
  const std::string cause = "Token calculation failed: Failed to fetch transactions: database is locked";
  EXPECT_EQ(synced.error(), "Sync failed: " + cause);
  // The radar's own line cuts the mint to eight characters, SyncMint, while the follow-up's line
  // below names it in full.
  EXPECT_TRUE(logs.contains("WARN  quorvel_v2_lib::commands::radar] Failed to recalculate token SyncMint during sync: " +
                            cause));
  runtime::block_on(database::sync_token_into_cache_after_write("SyncMint1Long"));
  EXPECT_TRUE(logs.contains("WARN  quorvel_v2_lib::database_pool] Failed to sync token SyncMint1Long to cache V2: "
                            "Sync failed: " + cause));
  EXPECT_TRUE(updates().empty());
}

TEST_F(CacheSync, AStoredMetadataRowIsSyncedIntoTheCache) {
  add_trade("NewToken1", 5'000);
  database::TokenMetadata row;
  row.mint = "NewToken1";
  row.symbol = "NEW";
  row.uri = "https://example.invalid/new.json";
  row.fetched_at = now_;
  ASSERT_TRUE(runtime::block_on(pool_->insert_token_metadata(row)).ok());
  // The insert may return before its sync has run, so this waits for one event more than so far,
  // for up to 200 rounds of 50 ms, about ten seconds. An unrelated event uses up a round without
  // ending the loop.
  for (int i = 0; i < 200 && updates().empty(); ++i) (void)events_->wait_for(events_->sent().size() + 1, 50ms);
  ASSERT_EQ(updates().size(), 1u);
  EXPECT_TRUE(is_cached("NewToken1"));
}

TEST_F(CacheSync, TheAdapterRemovesTokensAndTheCachesOwnRemoval) {
  add_trade("MintA", 1'000);
  cache_token("MintA", 10.0);
  RadarTokenCacheSync sync;
  runtime::block_on(sync.remove_cached_token("MintA"));
  EXPECT_FALSE(is_cached("MintA"));
  // Removal has to clear the set of tracked mints as well as the cached record.
  EXPECT_FALSE(runtime::block_on(cache::TRACKED_MINTS.read())->contains("MintA"));
  ASSERT_TRUE(runtime::block_on(sync.emit_cache_tokens_removed({"MintB"})).ok());
  // One event in total means that removing MintA above announced nothing by itself.
  ASSERT_EQ(events_->sent().size(), 1u);
  EXPECT_EQ(events_->sent()[0].event, "cache-tokens-removed");
}

}  // namespace
}  // namespace quorvel::radar
