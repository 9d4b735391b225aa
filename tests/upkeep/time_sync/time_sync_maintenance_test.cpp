/*
 * Exercises the long-running side of time synchronisation: the connectivity check, the banner
 * shown without internet, the maintenance loop and its periodic passes. The loops run as spawned
 * tasks against a manual clock. A test waits until the loop sleeps, advances the clock, then waits
 * for the next request or call; moving the clock before the loop sleeps would upset the count.
 * Tasks that would run on are aborted before the output is collected.
 */
#include "upkeep/time_sync/time_sync.hpp"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"
#include "support/eventually.hpp"
#include "time_sync_fixture.hpp"
#include "upkeep/time_sync/connectivity.hpp"

namespace quorvel::upkeep::time_sync {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// QUORVEL_TEST_SOURCE_DIR must be set, because a std::string cannot be built from a null pointer.
// A file that does not open gives an empty text, which then fails the comparison.
std::string fixture_text(const char* name) {
  std::ifstream in(std::string(std::getenv("QUORVEL_TEST_SOURCE_DIR")) + "/fixtures/time_sync/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ConnectivityTest : public TimeSyncTest {};

// A 404 still proves that the network works, so it counts as connected. The slow line follows a
// failed first endpoint and appears once, even when three endpoints fail in a row.
TEST_F(ConnectivityTest, AnyAnswerOfAnEndpointCounts) {
  https_.on("GET", "/missing", status(404));
  https_.on("GET", "/ok", status(200));
  struct Case {
    std::vector<std::string> endpoints;
    bool connected;
    std::vector<std::string> out;
  };
  const std::string slow = "⚠️  Primary endpoint slow, trying alternatives...";
  const Case cases[] = {
      {{kClosedHttps, https_.url("/missing")}, true, {slow, "🌐 Internet connectivity confirmed via endpoint 2"}},
      {{https_.url("/ok"), kClosedHttps}, true, {}},
      {{kClosedHttps, kClosedHttps, kClosedHttps}, false, {slow}},
  };
  for (const Case& c : cases) {
    capture();
    const runtime::Status outcome = runtime::block_on(check_internet_connectivity(settings({}, {}, c.endpoints)));
    collect();
    EXPECT_EQ(outcome.ok(), c.connected) << c.endpoints.front();
    if (!outcome.ok()) EXPECT_EQ(outcome.error(), kNoEndpointAnswered);
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(ConnectivityTest, TheBannerShowsTheErrorAndTheFrontEndIsTold) {
  capture();
  report_no_internet(std::string(kNoEndpointAnswered));
  report_no_internet("boom");
  collect();
  const auto banner = quorvel::testing::lines_of(fixture_text("no_internet_banner.txt"));
  ASSERT_EQ(out.size(), 26u);
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 13), banner);
  // The four letters of boom are padded with 37 spaces to a field of 41, which puts the closing
  // mark in its column.
  EXPECT_EQ(out[22], "🚨   Error: boom" + std::string(37, ' ') + " 🚨");
  const auto sent = events_->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].event, "critical-error");
  EXPECT_EQ(sent[0].value.dump(),
            R"({"action_required":"Check internet connection and restart app",)"
            R"("error":"Unable to connect to any test endpoint - internet may be unavailable",)"
            R"("message":"No internet connection - Trading app cannot function","type":"no_internet_critical"})");
}

class MaintenanceLoopTest : public TimeSyncTest {};

// The NTP fake would answer, so zero requests show that the connectivity check comes first and
// stops the loop. The task still ends normally; the failure is told through the event.
TEST_F(MaintenanceLoopTest, WithoutInternetTheTaskEndsAndTheClockStaysLocal) {
  capture();
  auto task = runtime::spawn(time_sync_maintenance_loop(TimeSync(settings({ntp_.address()}, {}, {kClosedHttps}))));
  const runtime::Result<void> ended = runtime::block_on(task.join());
  collect();
  EXPECT_TRUE(ended.ok());
  EXPECT_EQ(ntp_.requests(), 0u);
  EXPECT_EQ(runtime::CLOCK_OFFSET_MS.load(), 0);
  EXPECT_EQ(LAST_SYNC_MS.load(), 0);
  EXPECT_EQ(time_sync_status_text().status_text, "Not synchronized");
  EXPECT_THAT(quorvel::testing::event_names(events_->sent()), ElementsAre("critical-error"));
}

TEST_F(MaintenanceLoopTest, TheInitialPassAndTheFirstCycleRunBackToBackThenEvery900Seconds) {
  https_.on("GET", "/ok", status(200));
  ntp_.transmit_seconds(kNowSince1900);
  capture();
  auto task = runtime::spawn(time_sync_maintenance_loop(TimeSync(settings({ntp_.address()}, {}, {https_.url("/ok")}))));
  // Both requests arrive without the clock being moved: the initial pass and the first cycle have
  // no wait between them.
  ASSERT_TRUE(ntp_.wait_for_requests(2));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  // One second short of the period must bring no third request; the remaining second below
  // completes the 900.
  clock_.advance(899s);
  EXPECT_EQ(ntp_.requests(), 2u);
  ntp_.transmit_seconds(kNowSince1900 + 900);  // the reference moves with the local clock
  clock_.advance(1s);
  ASSERT_TRUE(ntp_.wait_for_requests(3));
  // The loop sleeps again once the third pass is over, so whatever that pass prints is in the
  // capture before the abort.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  task.abort();
  collect();
  // Three passes leave one announcement and one success line, because the later passes find the
  // source announced and the offset unchanged.
  EXPECT_THAT(out, ElementsAre("⏰ Performing initial time synchronization...",
                               "⏰ Time synchronized via NTP Pool (most accurate)",
                               "✅ Time synchronized successfully! Offset: 0.00s"));
  EXPECT_EQ(time_sync_status_text().status_text, "Synchronized and accurate");
}

TEST_F(MaintenanceLoopTest, AnInitialPassOutOfTimeFallsBackToLocalTime) {
  // A non-zero start makes the fall back to local time visible, as the offset has to return to 0.
  runtime::CLOCK_OFFSET_MS.store(7000);
  https_.on("GET", "/ok", status(200));
  // Each pass: both fail one after another, then hang together.
  const auto s = settings({}, {source("a", {status(500), hangs(), status(500), hangs()}),
                               source("b", {status(500), hangs(), status(500), hangs()})},
                          {https_.url("/ok")});
  capture();
  auto task = runtime::spawn(time_sync_maintenance_loop(TimeSync(s)));
  // One connectivity request, two sources asked in turn and the same two asked together make five.
  // From then on the pass waits for its time limit.
  ASSERT_TRUE(https_.wait_for_requests(5, 30s));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(12s);
  // The pass finishes on another thread, so the cell is polled. The stamp includes the 12 seconds
  // because the wall clock follows the manual one.
  ASSERT_TRUE(quorvel::testing::eventually([] { return LAST_SYNC_MS.load() == kNowMs + 12'000; }));
  EXPECT_EQ(runtime::CLOCK_OFFSET_MS.load(), 0);
  // Four more requests, two in turn and two together, bring the total to nine and show that the
  // periodic cycle goes on after the failed initial pass.
  ASSERT_TRUE(https_.wait_for_requests(9, 30s));
  task.abort();
  collect();
  EXPECT_THAT(out, Contains("⚠️  Time servers unavailable, using local system time"));
}

// The periodic passes with scripted outcomes, each call recorded.
class PeriodicSyncTest : public TimeSyncTest {
 protected:
  void script(std::vector<bool> outcomes) { outcomes_ = std::move(outcomes); }
  SyncPass pass() {
    // A plain lambda that returns a coroutine: the lock is released on return and is not held
    // across a suspension. A call counts as soon as it is made, before its task is awaited.
    return [this]() -> runtime::Task<runtime::Status> {
      std::lock_guard lock(mutex_);
      // Calls beyond the script succeed, so a test without a script sees successes throughout.
      const bool ok = calls_ < outcomes_.size() ? outcomes_[calls_] : true;
      ++calls_;
      called_.notify_all();
      return answer(ok);
    };
  }
  static runtime::Task<runtime::Status> answer(bool ok) { co_return ok ? runtime::Status{} : runtime::Status::failure("failed"); }
  bool wait_for_calls(std::size_t count) {
    std::unique_lock lock(mutex_);
    return called_.wait_for(lock, 10s, [&] { return calls_ >= count; });
  }
  std::size_t calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Lets `period` pass once the loop waits, and expects exactly one more call
  // at its very end.
  void expect_next_call_after(runtime::Clock::duration period) {
    // Read before the clock moves, so the call that the advance triggers is not already in the
    // count.
    const std::size_t before = calls();
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    // Stopping one second early separates a period of exactly this length from a shorter one.
    clock_.advance(period - 1s);
    EXPECT_EQ(calls(), before);
    clock_.advance(1s);
    ASSERT_TRUE(wait_for_calls(before + 1));
  }

  std::mutex mutex_;
  std::condition_variable called_;
  std::vector<bool> outcomes_;
  std::size_t calls_ = 0;
};

// Calls 1 to 4 fail and 5 and 6 succeed. The waits between them are 900, 900, 300, 300 and 900
// seconds: the third failure shortens the next wait and the success at call 5 restores it. The
// line is printed at the third failure and not again at the fourth.
TEST_F(PeriodicSyncTest, FromTheThirdFailureAPassRunsEvery300SecondsUntilOneSucceeds) {
  script({false, false, false, false, true, true});
  capture();
  auto task = runtime::spawn(run_periodic_sync(pass()));
  ASSERT_TRUE(wait_for_calls(1));
  expect_next_call_after(900s);
  expect_next_call_after(900s);  // the third failure
  expect_next_call_after(300s);
  expect_next_call_after(300s);  // succeeds
  expect_next_call_after(900s);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  task.abort();
  collect();
  EXPECT_THAT(out, ElementsAre("⚠️  Time sync issues detected, increasing sync frequency"));
}

TEST_F(PeriodicSyncTest, NoticesComeAtTheTenthAndFiftiethFailureInARow) {
  // Nine failures, one success and fifty failures make 60 calls. The success restarts the count,
  // so the first run reaches the notice at three but not the one at ten. The second run starts at
  // call 11 and gives its notices at calls 13, 20 and 60.
  std::vector<bool> outcomes(9, false);
  outcomes.push_back(true);
  outcomes.insert(outcomes.end(), 50, false);
  script(outcomes);
  capture();
  auto task = runtime::spawn(run_periodic_sync(pass()));
  for (std::size_t call = 1; call <= outcomes.size(); ++call) {
    ASSERT_TRUE(wait_for_calls(call));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    // 900 seconds covers the 300-second wait as well, so one advance brings one call in either
    // mode. After the last call the clock stays put, or a 61st pass would run.
    if (call < outcomes.size()) clock_.advance(900s);
  }
  task.abort();
  collect();
  const std::string troubled = "⚠️  Time sync issues detected, increasing sync frequency";
  EXPECT_THAT(out, ElementsAre(troubled, troubled, "⚠️  Persistent time sync issues, using local time",
                               "⚠️  Long-term time sync degraded, consider checking network"));
}

TEST_F(PeriodicSyncTest, EveryTwelfthCycleNamesTheRoadTheOffsetSays) {
  capture();
  auto task = runtime::spawn(run_periodic_sync(pass()));
  for (std::size_t call = 1; call <= 24; ++call) {
    ASSERT_TRUE(wait_for_calls(call));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    // Set once the loop sleeps, so the line for cycle 12 is already printed with offset 0 and says
    // HTTP. Cycle 24 sees 5000 and says NTP. The wording follows the stored offset, as the
    // scripted passes ask no source.
    if (call == 12) runtime::CLOCK_OFFSET_MS.store(5000);
    if (call < 24) clock_.advance(900s);
  }
  task.abort();
  collect();
  EXPECT_THAT(out, ElementsAre("✅ Time sync maintenance via HTTP (#12 cycles)",
                               "✅ Time sync maintenance via NTP (#24 cycles)"));
}

}  // namespace
}  // namespace quorvel::upkeep::time_sync
