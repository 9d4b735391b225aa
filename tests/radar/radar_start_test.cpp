/*
 * Runs start_radar_live_updates on a real pool and follows it through its log lines, its events,
 * two process-wide flags and the sleepers on a manual clock. Two recorders keep the events apart:
 * app_ is handed to the start, process_ is installed as the global emitter, so a push that takes
 * the wrong way shows up. A successful start marks the radar completed and leaves one live-update
 * loop; a later start only pushes the cached tokens, and a failed one can be run again. Flags,
 * mint sets, hooks and emitter outlive a test, so the fixture resets them before and after.
 */
#include "radar/radar_start.hpp"

#include <stdexcept>

#include <gmock/gmock.h>

#include "upkeep/cleanup_starter.hpp"

#include "cache/cache_reload.hpp"
#include "cache/pool_token_store.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_sources.hpp"
#include "database/pool/global_pool.hpp"
#include "events/event_emitter.hpp"
#include "radar/radar_init_flags.hpp"
#include "radar/radar_push.hpp"
#include "runtime/clock.hpp"
#include "runtime/spawn.hpp"
#include "stream/metadata/mint_sets.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/log_order.hpp"
#include "support/radar_pool_fixture.hpp"
#include "support/recording_emitter.hpp"

namespace quorvel::radar {
namespace {

using ::quorvel::testing::count_of;
using ::quorvel::testing::event_names;
using ::quorvel::testing::RecordingEmitter;
using Mints = stream::metadata::MintSet::Mints;
using nlohmann::json;

// Answer of a start that ran the whole initialisation, as opposed to one that found the radar
// already running.
constexpr const char* kStarted = "Live updates started with complete cleanup cycle";

// Declared ahead of the pool fixture's runtime, so that the runtime stops first.
struct ManualClockFirst {
  // Base classes are built in the order they are listed and destroyed in reverse, so this one has
  // to stay ahead of RadarPoolTest in RadarStart's base list. As a member of RadarStart, the clock
  // would be destroyed before the base's runtime, while the live-update loop could still be
  // waiting on it.
  runtime::ManualClock clock_;
};

// The real pool and SQLite file, the reload's push of all tokens hooked in
// as at start-up, the page's events (`app_`) apart from the process-wide
// ones, and the flags and anti-spam sets as at process start. The live-update
// loop a start leaves behind parks on the manual clock.
class RadarStart : protected ManualClockFirst, public testing::RadarPoolTest {
 protected:
  void SetUp() override {
    RadarPoolTest::SetUp();
    reset_process_cells();
    events::set_event_emitter(process_);
    cache::set_reload_push(push_all_tokens_after_reload);
    // The process's cleanup loop, started here as one that ends at once, so
    // that no cleanup pass runs among these tests.
    upkeep::start_periodic_cleanup([]() -> runtime::Task<void> { co_return; });
    // Drops the lines of the set-up. The call above can itself log that a cleanup loop was already
    // started, which would spoil the count of that message in the first test.
    logs_.clear();
    // The pool's own health monitor.
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    // Taken only once the monitor is asleep. Counted earlier, the base could be one too low, and
    // one_loop_waits would take the monitor for the live-update loop.
    idle_sleepers_ = clock_.sleepers();
  }
  // The hook and the emitter are process-wide, so they are detached here; otherwise a later test's
  // reload could push into this test's recorders.
  void TearDown() override {
    cache::set_reload_push({});
    events::set_event_emitter(nullptr);
    reset_process_cells();
    RadarPoolTest::TearDown();
  }
  // Needed on both sides of a test: with a flag left set, the next start would be refused as in
  // progress or would skip its scan as already completed.
  static void reset_process_cells() {
    RADAR_INIT_IN_PROGRESS.store(false);
    RADAR_INIT_COMPLETED.store(false);
    runtime::block_on(stream::metadata::MintSets::shared().anti_spam_cache.assign({}));
    runtime::block_on(stream::metadata::MintSets::shared().metadata_mints.assign({}));
  }

  // Blocks until the start has answered. The live-update loop it spawned stays on the runtime
  // after that.
  runtime::Result<std::string> start(std::shared_ptr<const events::EventEmitter> app) {
    return runtime::block_on(start_radar_live_updates(std::move(app)));
  }
  runtime::Result<std::string> start() { return start(app_); }
  // A stored token with a trade a minute old.
  void stored(const std::string& mint) {
    add_metadata(mint, now_ - 1'000, mint.substr(0, 3));
    add_trade(mint, 60'000);
  }
  // The radar's lines without their time stamps.
  std::vector<std::string> radar_lines() const {
    // Picks lines by their log target and keeps their order, so that output of the pool, the cache
    // or the cleanup does not mix with the steps being compared.
    std::vector<std::string> lines;
    for (const auto& line : logs_.lines()) {
      if (line.find("quorvel_v2_lib::commands::radar]") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  // Whether one live-update loop waits for its next tick, besides the pool's monitor.
  bool one_loop_waits() const {
    // The wait gives a freshly spawned loop time to reach its sleep; the equality afterwards rules
    // out a second loop.
    return clock_.wait_for_sleepers(idle_sleepers_ + 1) && clock_.sleepers() == idle_sleepers_ + 1;
  }

  // Number of sleepers before any start, the base that one_loop_waits and the failed scan's check
  // compare with.
  std::size_t idle_sleepers_ = 0;
  ::quorvel::testing::LogCapture logs_;
  std::shared_ptr<RecordingEmitter> app_ = std::make_shared<RecordingEmitter>();
  std::shared_ptr<RecordingEmitter> process_ = std::make_shared<RecordingEmitter>();
};

TEST_F(RadarStart, AFirstStartOverAnEmptyDatabaseRunsEveryStepAndStartsTheLiveUpdates) {
  // Nothing is stored, so the counts in the steps are 0. The two completion signals are still
  // sent, but the final push finds no tokens and sends no event at all instead of an empty list.
  const auto answer = start();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, kStarted);
  ::quorvel::testing::expect_in_order(
      radar_lines(),
      {"INFO  quorvel_v2_lib::commands::radar] 🔒 [INIT-START] Starting radar initialization - events BLOCKED",
       "🔄 [SYNC] Syncing anti-spam metadata cache with cached tokens",
       "✅ [SYNC] Added 0 cached token mints to the anti-spam metadata cache",
       "🔥 [INIT-STEP-1] Starting INITIAL SCAN from database",
       "🔄 [INIT-STEP-1.5] Running cache-database synchronization",
       "✅ [INIT-STEP-1.5] Cache-DB sync complete: removed 0 orphaned tokens",
       "✅ [INIT-STEP-2] Database cleanup completed during scan",
       "📡 [INIT-STEP-3] Emitting cleanup completion signal",
       "📡 [INIT-STEP-3.5] Emitting scan completion signal",
       "✅ [INIT-STEP-4] Cache already loaded from scan - no need to reload!",
       R"(📊 [INIT] Cache stats after complete initialization: {"cache_type":"sharded_ttl_cache","entry_count":0,)",
       "🔓 [INIT-END] Radar initialization complete - events UNBLOCKED",
       "📡 [FINAL-EMIT] Emitting all cached tokens for radar display",
       "⚠️ [EMIT-ALL] No tokens to emit",
       "✅ [COMPLETED] Radar initialization marked as COMPLETED - no more full scans needed"});
  // The fixture has already started the cleanup loop, so the start's own attempt is the one
  // duplicate.
  EXPECT_EQ(logs_.count(" [PERIODIC-CLEANUP]  Already started - ignoring duplicate call"), 1u);

  const auto sent = app_->sent();
  ASSERT_EQ(event_names(sent), (std::vector<std::string>{"cleanup-completed", "scan-completed"}));
  // The test does not fix this time, so its type is checked and the value is then copied into the
  // expected object.
  const auto at = sent[0].value["timestamp"];
  EXPECT_TRUE(at.is_number_integer());
  EXPECT_EQ(sent[0].value, (json{{"action", "cleanup_completed"}, {"source", "radar_initialization"}, {"timestamp", at}}));
  // Comparing the dumped text checks the set of keys along with the values.
  EXPECT_EQ(sent[1].value.dump(), R"({"action":"scan_completed","source":"radar_initialization","timestamp":)" +
                                      sent[1].value["timestamp"].dump() + R"(,"tokens_count":0})");

  EXPECT_FALSE(RADAR_INIT_IN_PROGRESS.load());
  EXPECT_TRUE(RADAR_INIT_COMPLETED.load());
  EXPECT_TRUE(one_loop_waits());
}

TEST_F(RadarStart, TheScanRunsWithItsPushHeldBackAndTheFinalPushSendsTheTokens) {
  // Best1111 ends up with two trades and Next1111 with one. NoTrade1 has metadata but no trade, so
  // it counts as stored yet never reaches the cache.
  stored("Best1111");
  stored("Next1111");
  add_trade("Best1111", 30'000, 5.0);
  add_metadata("NoTrade1", now_ - 1'000);
  cache_token("Next1111", 1.0);  // cached before the start
  cache_token("Orphan11", 9.0);  // cached without anything stored
  // In the set without any stored metadata. It must be gone after the start, which shows that the
  // set is replaced and not merely added to.
  runtime::block_on(stream::metadata::MintSets::shared().add_to_anti_spam_cache("Stray111"));

  const auto answer = start();
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Two mints are cached, but Next1111 also has stored metadata. Orphan11 is the only one that the
  // metadata does not supply, hence 1; the next step then removes it as an orphan.
  EXPECT_TRUE(logs_.contains("✅ [SYNC] Added 1 cached token mints to the anti-spam metadata cache"));
  EXPECT_TRUE(logs_.contains("✅ [INIT-STEP-1.5] Cache-DB sync complete: removed 1 orphaned tokens"));
  EXPECT_FALSE(is_cached("Orphan11"));
  EXPECT_FALSE(is_cached("NoTrade1"));
  // The anti-spam sets follow the stored metadata.
  const Mints stored_mints{"Best1111", "Next1111", "NoTrade1"};
  EXPECT_EQ(runtime::block_on(stream::metadata::MintSets::shared().anti_spam_cache.snapshot()), stored_mints);
  EXPECT_EQ(runtime::block_on(stream::metadata::MintSets::shared().metadata_mints.snapshot()), stored_mints);

  // The scan ran but neither it nor its tokens pushed anything of their own.
  EXPECT_EQ(count_of(process_->sent(), "cache-init-complete"), 1u);
  EXPECT_EQ(count_of(process_->sent(), "cache-radar-sync"), 0u);
  EXPECT_EQ(count_of(process_->sent(), "individual-token-update"), 0u);

  const auto sent = app_->sent();
  ASSERT_EQ(event_names(sent), (std::vector<std::string>{"cleanup-completed", "scan-completed", "cache-radar-sync",
                                                   "database-stats-update"}));
  // The two cached tokens are Best1111 and Next1111.
  EXPECT_EQ(sent[1].value["tokens_count"], 2);
  const json sync = sent[2].payload();
  EXPECT_EQ(sync["count"], 2);
  ASSERT_EQ(sync["tokens"].size(), 2u);
  EXPECT_GE(sync["tokens"][0]["comprehensive_score"].get<double>(),
            sync["tokens"][1]["comprehensive_score"].get<double>());
  EXPECT_EQ(sent[3].value["source"], "emit_all_tokens_sync");
  // These figures come from the database and not from the cache: three mints with metadata,
  // NoTrade1 included, and three trades, two for Best1111 and one for Next1111.
  EXPECT_EQ(sent[3].value["tokens"], 3);
  EXPECT_EQ(sent[3].value["transactions"], 3);
}

TEST_F(RadarStart, AStartAfterSuccessOnlyPushesTheCachedTokensAgain) {
  stored("Best1111");
  ASSERT_TRUE(start().ok());
  // The first loop has to be asleep before the second start, so that one more sleeper would be
  // noticed.
  ASSERT_TRUE(one_loop_waits());

  // A separate recorder shows that the push goes to the emitter of the second call, and that no
  // cleanup or scan signal comes with it.
  auto again = std::make_shared<RecordingEmitter>();
  logs_.clear();
  const auto answer = start(again);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, "Radar already initialized and running");
  EXPECT_TRUE(logs_.contains("✅ [ALREADY-READY] Radar already initialized, returning existing data"));
  EXPECT_FALSE(logs_.contains("[INIT-START]"));
  EXPECT_EQ(event_names(again->sent()), (std::vector<std::string>{"cache-radar-sync", "database-stats-update"}));
  EXPECT_EQ(count_of(process_->sent(), "cache-init-complete"), 1u) << "no second scan";

  // A failed push is only logged.
  again->fail_with("window closed");
  const auto failed_push = start(again);
  // The radar is already running, so the answer stays ok whatever becomes of the push.
  ASSERT_TRUE(failed_push.ok());
  EXPECT_TRUE(logs_.contains("WARN  quorvel_v2_lib::commands::radar] ❌ Failed to re-emit cached tokens: Failed to "
                             "emit cached tokens: window closed"));
  EXPECT_TRUE(one_loop_waits()) << "still one live-update loop";
}

TEST_F(RadarStart, AStartWhileOneRunsIsRefusedAndChangesNoFlag) {
  // Set by hand to act as another start that is halfway through.
  RADAR_INIT_IN_PROGRESS.store(true);
  const auto answer = start();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Initialization already in progress");
  EXPECT_TRUE(logs_.contains(
      "WARN  quorvel_v2_lib::commands::radar] 🚫 [INIT-BLOCK] Radar start blocked - initialization already in progress"));
  // The flag belongs to the start that set it. If the refused one cleared it, a third start could
  // get in while the first still runs.
  EXPECT_TRUE(RADAR_INIT_IN_PROGRESS.load());
  EXPECT_FALSE(RADAR_INIT_COMPLETED.load());
  EXPECT_TRUE(app_->sent().empty());
}

TEST_F(RadarStart, OfTwoSimultaneousStartsExactlyOneInitialises) {
  stored("Best1111");
  std::vector<runtime::JoinHandle<runtime::Result<std::string>>> starts;
  {
    // Holds the first start in its first step until both have been asked.
    auto tracked = runtime::block_on(cache::TRACKED_MINTS.write());
    starts.push_back(runtime::spawn(start_radar_live_updates(app_)));
    starts.push_back(runtime::spawn(start_radar_live_updates(app_)));
    // The refused start needs no lock and finishes at once, while the other waits for the guard
    // held in this block. The joins must come after the block, because the waiting start cannot
    // end before the guard is released.
    ASSERT_TRUE(::quorvel::testing::eventually([&] { return starts[0].is_finished() || starts[1].is_finished(); }));
  }
  std::vector<std::string> answers;
  for (auto& s : starts) {
    auto joined = runtime::block_on(s.join());
    ASSERT_TRUE(joined.ok()) << joined.error();
    // Two results are nested: the outer one tells whether the task could be joined, the inner one
    // is the start's own answer.
    answers.push_back(joined->ok() ? **joined : joined->error());
  }
  // Either task may win, so the answers are compared without regard to order.
  EXPECT_THAT(answers, ::testing::UnorderedElementsAre(kStarted, "Initialization already in progress"));
  EXPECT_EQ(count_of(process_->sent(), "cache-init-complete"), 1u);
}

TEST_F(RadarStart, AFailedScanAnswersItsErrorAndTheNextStartRunsEverything) {
  // Both ways to the database are withdrawn: the global pool and the reads of the cache's token
  // store.
  database::clear_database_pool();
  cache::set_pool_token_store_reads(nullptr);
  const auto failed = start();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Database pool not available");
  // A failed sync is only a warning and the start goes on. The scan's failure is what ends it,
  // before step 1.5, and its error becomes the answer.
  EXPECT_TRUE(logs_.contains("WARN  quorvel_v2_lib::commands::radar] ⚠️ [SYNC] Failed to sync with database "
                             "metadata: Database pool not available"));
  EXPECT_TRUE(logs_.contains("🔓 [INIT-END] Radar initialization complete - events UNBLOCKED"));
  EXPECT_FALSE(logs_.contains("[INIT-STEP-1.5]"));
  EXPECT_FALSE(RADAR_INIT_IN_PROGRESS.load());
  EXPECT_FALSE(RADAR_INIT_COMPLETED.load());
  EXPECT_TRUE(app_->sent().empty());
  EXPECT_EQ(clock_.sleepers(), idle_sleepers_) << "no live updates";

  // The fixture still holds the pool, so both ways are restored from it. As the completed flag
  // stayed false, the next start runs in full instead of taking the short way.
  database::set_database_pool(*pool_);
  cache::set_pool_token_store_reads(std::make_shared<cache::PoolTokenStore>(*pool_));
  logs_.clear();
  const auto answer = start();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(logs_.contains("[INIT-START]"));
  EXPECT_TRUE(RADAR_INIT_COMPLETED.load());
}

// Throws from the middle of the initialisation.
class ThrowingEmitter final : public events::EventEmitter {
 public:
  // Both overloads throw, so it does not matter in which form the first event is sent.
  runtime::Status emit(std::string_view, const nlohmann::json&) const override { throw std::runtime_error("bridge gone"); }
  runtime::Status emit(std::string_view, const events::JsonText&) const override { throw std::runtime_error("bridge gone"); }
};

TEST_F(RadarStart, AnExceptionStillClearsTheInProgressFlag) {
  // The first event follows the scan, so the exception leaves from partway through and passes
  // through block_on to the caller. It skips the ordinary return, so the flag has to be cleared
  // while the stack unwinds; otherwise every later start would be refused.
  EXPECT_THROW((void)start(std::make_shared<ThrowingEmitter>()), std::runtime_error);
  EXPECT_FALSE(RADAR_INIT_IN_PROGRESS.load());
  EXPECT_FALSE(RADAR_INIT_COMPLETED.load());
  EXPECT_TRUE(logs_.contains("🔓 [INIT-END] Radar initialization complete - events UNBLOCKED"));
}

}  // namespace
}  // namespace quorvel::radar
