/*
 * Runs single synchronisation passes and checks the stored offset, the time of the last pass, the
 * console lines and the events. A pass asks NTP first, then the HTTP sources in turn, then the
 * same sources in parallel, and uses local time if none answers. Sources are scripted by request
 * number, so a first answer of 500 leads a pass into the parallel round. The cells carry over
 * between passes of one test, and tests that loop over cases reset them.
 */
#include "upkeep/time_sync/time_sync_pass.hpp"

#include <fmt/format.h>

#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"
#include "time_sync_fixture.hpp"

namespace quorvel::upkeep::time_sync {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Contains;
using ::testing::Not;

class SynchronizeTimeTest : public TimeSyncTest {
 protected:
  // Both output lists are replaced on each call, so they hold the lines of the latest pass.
  runtime::Status pass(const TimeSyncSettings& s) {
    capture();
    const runtime::Status outcome = runtime::block_on(synchronize_time(TimeSync(s)));
    collect();
    return outcome;
  }
};

TEST_F(SynchronizeTimeTest, AnNtpAnswerMovesTheOffsetOnlyBeyondOneSecond) {
  struct Case {
    const char* name;
    std::int64_t ntp_seconds_ahead;
    std::int64_t local_ahead_ms;
    std::int64_t stored;
    std::vector<std::string> out;
    std::vector<std::string> err;
  };
  const std::string announced = "⏰ Time synchronized via NTP Pool (most accurate)";
  const Case cases[] = {
      {"45 s behind", 45, 0, 45'000, {announced, "⏰ Time offset updated: 45.00s (from 1 servers)"},
       {"🚨 CLOCK DRIFT ALARM: Local clock is 45.00 seconds off!"}},
      // Whole seconds only: a local clock 600 ms ahead stays within the step.
      {"600 ms ahead", 0, 600, 0, {announced}, {}},
      {"31 s ahead", -31, 0, -31'000, {announced, "⏰ Time offset updated: -31.00s (from 1 servers)"},
       {"🚨 CLOCK DRIFT ALARM: Local clock is -31.00 seconds off!"}},
  };
  for (const Case& c : cases) {
    // Clears the announcement flag as well, otherwise the NTP line would appear in the first case
    // alone.
    reset_cells();
    // The offset is server time minus local time: a local clock 600 ms ahead gives -600 ms, which
    // lies within one second and leaves 0 stored.
    wall_.set(kNowMs + c.local_ahead_ms);
    ntp_.transmit_seconds(static_cast<std::uint32_t>(kNowSince1900 + c.ntp_seconds_ahead));
    ASSERT_TRUE(pass(settings({ntp_.address()}, {kClosedHttps})).ok()) << c.name;
    EXPECT_EQ(runtime::CLOCK_OFFSET_MS.load(), c.stored) << c.name;
    // The stamp is the local clock's own reading, without the new offset: 45,000 ms is stored in
    // the first case, yet the stamp stays at kNowMs.
    EXPECT_EQ(LAST_SYNC_MS.load(), kNowMs + c.local_ahead_ms) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
  }
  // Two events from three cases: 45 and -31 seconds exceed the threshold of 30 in size, 600 ms
  // does not.
  EXPECT_THAT(quorvel::testing::event_names(events_->sent()), ElementsAre("time-sync-warning", "time-sync-warning"));
}

TEST_F(SynchronizeTimeTest, TheAlarmAndItsEventRepeatWhileTheClockStaysOff) {
  ntp_.transmit_seconds(kNowSince1900 + 45);
  const auto s = settings({ntp_.address()}, {});
  ASSERT_TRUE(pass(s).ok());
  ASSERT_TRUE(pass(s).ok());
  // The second pass measures the same 45 seconds that are already stored, so there is nothing to
  // update, while the alarm on stderr is raised again.
  EXPECT_THAT(out, IsEmpty());  // neither the announcement nor an update the second time
  EXPECT_THAT(err, ElementsAre("🚨 CLOCK DRIFT ALARM: Local clock is 45.00 seconds off!"));
  const auto sent = events_->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].event, "time-sync-warning");
  // The timestamp is corrected time, kNowMs plus the 45,000 ms offset.
  EXPECT_EQ(sent[1].value.dump(),
            R"({"message":"System clock is 45.00s off","offset_seconds":45.0,"threshold":30,)"
            R"("timestamp":1700000045000,"type":"clock_drift_warning"})");
}

TEST_F(SynchronizeTimeTest, WithoutNtpTheHttpSourcesAreAskedInTurn) {
  const auto s = settings({kClosedNtp}, {source("first", {status(404)}), source("second", {time_ms(kNowMs + 5000)}),
                                         source("third", {time_ms(kNowMs)})});
  ASSERT_TRUE(pass(s).ok());
  EXPECT_EQ(runtime::CLOCK_OFFSET_MS.load(), 5000);
  EXPECT_THAT(out, ElementsAre("⚡ NTP server 127.0.0.1:9 failed: Failed to receive NTP response: Connection refused",
                               "⚠️  NTP unavailable, falling back to HTTP APIs...", "⚡ Server 1 failed, trying next...",
                               "⏰ Time offset updated: 5.00s (from 1 servers)"));
  // The walk stops at the first source that answers, so the third gets no request and the offset
  // comes from one server.
  EXPECT_EQ(https_.requests("GET", "/cloudflare.com/third").size(), 0u);
}

TEST_F(SynchronizeTimeTest, TheParallelRoundTakesTheUpperMedian) {
  struct Case {
    std::vector<std::int64_t> seconds_ahead;
    std::int64_t stored;
  };
  // The values are sorted and the one at index count / 2 is taken: 10, 20, 30 gives index 1, which
  // is 20, and 10, 20, 30, 40 gives index 2, which is 30.
  const Case cases[] = {{{30, 10, 20}, 20'000}, {{40, 10, 30, 20}, 30'000}};
  int round = 0;
  for (const Case& c : cases) {
    reset_cells();
    std::vector<std::string> sources;
    for (const std::int64_t ahead : c.seconds_ahead) {
      // The 500 uses up the turn-by-turn request, so the time is served in the parallel round. The
      // running number gives each source a fresh path and counter across both cases.
      sources.push_back(source(std::to_string(round++), {status(500), time_ms(kNowMs + ahead * 1000)}));
    }
    ASSERT_TRUE(pass(settings({}, sources)).ok());
    EXPECT_EQ(runtime::CLOCK_OFFSET_MS.load(), c.stored);
    EXPECT_THAT(out, Contains("🔄 Trying all servers in parallel as fallback..."));
    EXPECT_THAT(out, Contains(fmt::format("⏰ Time offset updated: {}.00s (from {} servers)", c.stored / 1000,
                                          c.seconds_ahead.size())));
    // The last server has no next one to try, so its failure prints no such line.
    EXPECT_THAT(out, Not(Contains(fmt::format("⚡ Server {} failed, trying next...", c.seconds_ahead.size()))));
  }
}

TEST_F(SynchronizeTimeTest, AParallelRoundOutOfTimeFailsAndKeepsTheCells) {
  runtime::CLOCK_OFFSET_MS.store(7000);
  LAST_SYNC_MS.store(1);
  const auto s = settings({}, {source("a", {status(500), hangs()}), source("b", {status(500), hangs()})});
  const TimeSync sync(s);
  capture();
  auto running = runtime::spawn(synchronize_time(sync));
  // Two requests in turn and two in parallel. With the fourth in, both sources hang and nothing
  // but the time limit can end the round.
  ASSERT_TRUE(https_.wait_for_requests(4, 30s));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(12s);
  const runtime::Result<runtime::Status> outcome = runtime::block_on(running.join());
  collect();
  // The outer result tells whether the task ran to its end, the inner one whether the pass
  // succeeded.
  ASSERT_TRUE(outcome.ok());
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error(), kParallelTimedOut);
  // A round that times out leaves offset and stamp as they were. This differs from the next test,
  // where the sources do answer, but with errors, and the pass switches to local time.
  EXPECT_EQ(runtime::CLOCK_OFFSET_MS.load(), 7000);
  EXPECT_EQ(LAST_SYNC_MS.load(), 1);
}

TEST_F(SynchronizeTimeTest, NoAnswerAtAllMeansLocalTimeAndIsSaidOnce) {
  runtime::CLOCK_OFFSET_MS.store(7000);
  const auto s = settings({kClosedNtp}, {source("a", {status(404)}), source("b", {status(404)})});
  // Falling back to local time counts as success: the old offset of 7000 is cleared and the stamp
  // is set.
  ASSERT_TRUE(pass(s).ok());
  EXPECT_EQ(runtime::CLOCK_OFFSET_MS.load(), 0);
  EXPECT_EQ(LAST_SYNC_MS.load(), kNowMs);
  EXPECT_THAT(out, Contains("⚠️  All time servers unavailable (NTP + 2 HTTP APIs attempted)"));
  EXPECT_THAT(out, Contains("🔄 Continuing with local system time - trading functionality preserved"));
  // The sources repeat their 404, so the second pass fails in the same way, but the outage has
  // already been announced.
  ASSERT_TRUE(pass(s).ok());
  EXPECT_THAT(out, Not(Contains("🔄 Continuing with local system time - trading functionality preserved")));
}

TEST_F(SynchronizeTimeTest, AnOffsetBeyondTheBoundNeedsTheOtherKindOfSourceToAgree) {
  struct Case {
    const char* name;
    std::int64_t http_seconds_ahead;
    std::int64_t stored;
    std::string line;
  };
  // NTP says 3600 seconds in both cases. An HTTP time of 3601 is close enough to confirm it, and
  // the NTP value is the one stored. An HTTP time of 0 contradicts it, so the previous offset
  // stays.
  const Case cases[] = {
      {"confirmed", 3601, 3'600'000, "⏰ Time offset updated: 3600.00s (from 1 servers)"},
      {"contradicted", 0, 0, "⚠️  Time offset 3600.00s not confirmed by another kind of source - keeping 0.00s"},
  };
  ntp_.transmit_seconds(kNowSince1900 + 3600);
  int round = 0;
  for (const Case& c : cases) {
    reset_cells();
    const auto s = settings({ntp_.address()}, {source(std::to_string(round++), {time_ms(kNowMs + c.http_seconds_ahead * 1000)})});
    ASSERT_TRUE(pass(s).ok()) << c.name;
    EXPECT_EQ(runtime::CLOCK_OFFSET_MS.load(), c.stored) << c.name;
    EXPECT_THAT(out, Contains(c.line)) << c.name;
    // The alarm reports the measured drift, so it is raised even when the offset is then refused.
    EXPECT_THAT(err, ElementsAre("🚨 CLOCK DRIFT ALARM: Local clock is 3600.00 seconds off!")) << c.name;
  }
}

}  // namespace
}  // namespace quorvel::upkeep::time_sync
