/*
 * Checks the push that sends the whole token cache to the radar, followed by the database counts.
 * One fixture calls the push directly with its own emitter and looks at the contents, the order
 * and the failures of the two events. The other registers the push as the hook of the cache reload
 * and watches the process-wide emitter. Emitter, hook and initialisation flag are process-wide
 * state there, so the fixture resets them after each test.
 */
#include "radar/radar_push.hpp"

#include <algorithm>

#include <gmock/gmock.h>

#include "cache/cache_reload.hpp"
#include "cache/token_sources.hpp"
#include "database/pool/global_pool.hpp"
#include "events/event_emitter.hpp"
#include "radar/radar_init_flags.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/radar_pool_fixture.hpp"
#include "support/recording_emitter.hpp"

namespace quorvel::radar {
namespace {

using ::quorvel::testing::count_of;
using ::quorvel::testing::event_names;
using ::quorvel::testing::RecordingEmitter;
using nlohmann::json;

class RadarPush : public testing::RadarPoolTest {
 protected:
  // A cached token with one stored trade a minute old.
  void cached(const std::string& mint, double score) {
    add_metadata(mint, now_ - 1'000);
    add_trade(mint, 60'000);
    cache_token(mint, score);
  }
  // Takes its emitter as an argument, so this fixture needs no process-wide one.
  runtime::Status push() { return runtime::block_on(emit_all_tokens_to_radar(app_)); }

  std::shared_ptr<RecordingEmitter> app_ = std::make_shared<RecordingEmitter>();
};

TEST_F(RadarPush, SendsEveryTokenBestFirstThenTheDatabaseCounts) {
  // The scores are cached as 80, 0, 50, so neither the order of insertion nor its reverse gives
  // the expected 80, 50, 0.
  cached("Mint80xx", 80.0);
  cached("Mint00xx", 0.0);
  cached("Mint50xx", 50.0);
  ::quorvel::testing::LogCapture logs;
  ASSERT_TRUE(push().ok());

  const auto sent = app_->sent();
  ASSERT_EQ(event_names(sent), (std::vector<std::string>{"cache-radar-sync", "database-stats-update"}));
  const json sync = sent[0].payload();
  EXPECT_EQ(sync["action"], "tokens_updated");
  EXPECT_EQ(sync["count"], 3);
  EXPECT_EQ(sync["recalculated"], true);
  EXPECT_EQ(sync["source"], kRadarSyncSource);
  EXPECT_TRUE(sync["timestamp"].is_number_integer());
  ASSERT_EQ(sync["tokens"].size(), 3u);
  std::vector<std::string> order;
  for (const auto& row : sync["tokens"]) {
    order.push_back(row["mint"].get<std::string>());
    EXPECT_EQ(row.size(), 71u) << "rows carry the indicator keys";
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Mint80xx", "Mint50xx", "Mint00xx"}));
  // Only the token with score 0.0 is warned about, and it is still sent, as the last row.
  EXPECT_EQ(logs.count("[EMIT-ALL] Token"), 1u);
  EXPECT_TRUE(logs.contains("WARN  quorvel_v2_lib::commands::radar] ⚠️ [EMIT-ALL] Token Mint00xx has zero score, "
                            "may need recalculation"));

  const json& stats = sent[1].value;
  // Comparing the whole object also rules out extra keys. The timestamp is copied from the event
  // itself, so it matches whatever its value.
  EXPECT_EQ(stats, (json{{"source", "emit_all_tokens_sync"},
                         {"timestamp", stats["timestamp"]},
                         {"tokens", 3},
                         {"transactions", 3}}));
  EXPECT_TRUE(logs.contains("✅ [DB-SYNC] DB stats synced after emitting 3 tokens (DB: 3 tokens, 3 transactions)"));
}

TEST_F(RadarPush, NothingToSendIsASuccessWithAWarning) {
  ::quorvel::testing::LogCapture logs;
  ASSERT_TRUE(push().ok());
  // An empty cache skips the database counts as well as the token event.
  EXPECT_TRUE(app_->sent().empty());
  EXPECT_TRUE(logs.contains("WARN  quorvel_v2_lib::commands::radar] ⚠️ [EMIT-ALL] No tokens to emit"));
}

TEST_F(RadarPush, AFailedTokenPushFailsWithoutCounts) {
  cached("Mint80xx", 80.0);
  app_->fail_event("cache-radar-sync", "window closed");
  ::quorvel::testing::LogCapture logs;
  const runtime::Status pushed = push();
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(pushed.error(), "Failed to emit cached tokens: window closed");
  // The recorder keeps the failed attempt too. The absence of database-stats-update shows that the
  // push gave up before the counts.
  EXPECT_EQ(event_names(app_->sent()), std::vector<std::string>{"cache-radar-sync"});
  EXPECT_TRUE(logs.contains("ERROR quorvel_v2_lib::commands::radar] ❌ [EMIT-ALL] Failed to emit tokens: window closed"));
}

TEST_F(RadarPush, TheCountsAreOptional) {
  cached("Mint80xx", 80.0);
  app_->fail_event("database-stats-update", "window closed");
  ::quorvel::testing::LogCapture logs;
  // Unlike a failed token event, failed counts only leave a warning, since the tokens have already
  // gone out.
  ASSERT_TRUE(push().ok());
  EXPECT_TRUE(logs.contains("WARN  quorvel_v2_lib::commands::radar] ❌ Failed to emit DB stats after token emit: "
                            "window closed"));

  // Without a pool the tokens still go, unchecked, and the counts are skipped.
  database::clear_database_pool();
  // The cache has its own reads, which remain after the process's pool is cleared, so they have to
  // be removed separately.
  cache::set_pool_token_store_reads(nullptr);
  ASSERT_TRUE(push().ok());
  // The recorder adds up both pushes: the first gives the tokens and the refused counts, the
  // second only the tokens.
  EXPECT_EQ(event_names(app_->sent()),
            (std::vector<std::string>{"cache-radar-sync", "database-stats-update", "cache-radar-sync"}));
}

// The token cache's reload pushes through the process's emitter.
class ReloadPush : public testing::RadarPoolTest {
 protected:
  void SetUp() override {
    RadarPoolTest::SetUp();
    events::set_event_emitter(process_);
    // The reload knows the push only through this hook. It is process-wide, so TearDown replaces
    // it with an empty one.
    cache::set_reload_push(push_all_tokens_after_reload);
  }
  void TearDown() override {
    // Cleared here too, because a test that ends early could leave the flag set and suppress the
    // pushes of later tests.
    RADAR_INIT_IN_PROGRESS.store(false);
    cache::set_reload_push({});
    events::set_event_emitter(nullptr);
    RadarPoolTest::TearDown();
  }
  std::size_t pushes() const { return count_of(process_->sent(), "cache-radar-sync"); }
  // An ASSERT inside a helper returns from the helper only, so a failed reload marks the test as
  // failed but does not stop it.
  void reload() { ASSERT_TRUE(runtime::block_on(cache::trigger_cache_reload()).ok()); }

  std::shared_ptr<RecordingEmitter> process_ = std::make_shared<RecordingEmitter>();
};

TEST_F(ReloadPush, OnlyAReloadThatFoundTokensWhileTheRadarIsNotInitialisingPushes) {
  reload();  // an empty database
  add_metadata("MintLive", now_ - 1'000);
  add_trade("MintLive", 60'000);
  RADAR_INIT_IN_PROGRESS.store(true);
  reload();
  RADAR_INIT_IN_PROGRESS.store(false);
  // Neither reload may push: the first found no token, the second ran during the initialisation. A
  // push that arrived late would escape this check but raise the final count above 1.
  EXPECT_EQ(pushes(), 0u);

  reload();
  // The push may finish after the reload has returned, so the test polls for it.
  ASSERT_TRUE(::quorvel::testing::eventually([&] { return pushes() == 1; }));
  const auto sent = process_->sent();
  const auto sync = std::find_if(sent.begin(), sent.end(), [](const auto& s) { return s.event == "cache-radar-sync"; });
  EXPECT_EQ(sync->payload()["tokens"][0]["mint"], "MintLive");
  // Waiting for the counts, the last event of a push, lets the push finish before TearDown takes
  // the emitter away.
  EXPECT_TRUE(::quorvel::testing::eventually([&] { return process_->sent().back().event == "database-stats-update"; }));
  EXPECT_EQ(pushes(), 1u);
}

}  // namespace
}  // namespace quorvel::radar
