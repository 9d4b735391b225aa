/*
 * Checks the loop that keeps the token stream connected: how long it waits between tries, when it
 * starts counting afresh and when it stops for good. Most tests replace the connection routine
 * with a scripted one and move a manual clock, so waits of many seconds pass at once. The order
 * matters: wait until the loop sleeps, advance the clock, then count the calls. The last test runs
 * the real connection against the fake stream.
 */
#include "stream/reconnect.hpp"

#include <atomic>
#include <deque>
#include <mutex>

#include <gmock/gmock.h>

#include "runtime/spawn.hpp"
#include "stream_test_support.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"

namespace quorvel::stream {
namespace {

using namespace std::chrono_literals;

// Stands for the connection routine: answers the queued outcomes in order,
// then keeps failing with "boom".
struct ScriptedRuns {
  // Guards outcomes; calls is atomic because the test polls it while the loop runs.
  std::mutex mutex;
  std::deque<runtime::Status> outcomes;
  std::atomic<int> calls{0};
};

// Takes the shared pointer by value, so the coroutine frame keeps the script alive while it runs.
// The lock is not held across a suspension, as there is no co_await in the body.
runtime::Task<runtime::Status> scripted_run(std::shared_ptr<ScriptedRuns> runs) {
  ++runs->calls;
  std::lock_guard lock(runs->mutex);
  if (runs->outcomes.empty()) co_return runtime::Status::failure("boom");
  runtime::Status next = runs->outcomes.front();
  runs->outcomes.pop_front();
  co_return next;
}

class ReconnectTest : public StreamClockTest {
 protected:
  runtime::JoinHandle<void> start_loop(WebSocketClient c) {
    return runtime::spawn(run_websocket_with_reconnect(
        std::move(c), [runs = runs_](const WebSocketClient&) { return scripted_run(runs); }));
  }
  void wait_for_calls(int count) {
    ASSERT_TRUE(quorvel::testing::eventually([&] { return runs_->calls.load() >= count; })) << count << " calls";
  }
  // The loop sleeps `wait`, then calls again.
  void expect_call_after(std::chrono::seconds wait) {
    // Stops 1 ms short to show that the loop does not call early, then lets the last one pass. For
    // 5 s that is 4.999 s without a call, then exactly one. The count is taken before the clock
    // moves, otherwise the new call could be part of it.
    const int before = runs_->calls.load();
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(wait - 1ms);
    EXPECT_EQ(runs_->calls.load(), before);
    clock_.advance(1ms);
    wait_for_calls(before + 1);
    ASSERT_EQ(runs_->calls.load(), before + 1) << "after " << wait.count() << " s";
  }

  std::shared_ptr<ScriptedRuns> runs_ = std::make_shared<ScriptedRuns>();
};

// The wait grows by 5 s with each failure in a row. The first call and the ten calls after 5 to 50
// s make eleven, and the eleventh failure ends the loop without another sleep.
TEST_F(ReconnectTest, ElevenFailuresInARowEndTheLoopWithAnErrorLine) {
  quorvel::testing::LogCapture log;
  auto loop = start_loop(client());
  wait_for_calls(1);
  for (auto wait : {5s, 10s, 15s, 20s, 25s, 30s, 35s, 40s, 45s, 50s}) expect_call_after(wait);
  auto ended = runtime::block_on(loop.join());
  EXPECT_TRUE(ended.ok());
  EXPECT_EQ(runs_->calls.load(), 11);
  EXPECT_TRUE(log.contains("Token stream stopped for good after 11 failed connections in a row: boom"));
}

// The DUPLICATE_CONNECTION error is final, so the loop ends after one call and no clock step is
// needed. The CR LF inside the message appears escaped in the log, which keeps the entry on one
// line.
TEST_F(ReconnectTest, ADuplicateConnectionEndsTheLoopAtOnce) {
  quorvel::testing::LogCapture log;
  runs_->outcomes.push_back(runtime::Status::failure("DUPLICATE_CONNECTION: please keep only one websocket connection\r\nx"));
  auto loop = start_loop(client());
  EXPECT_TRUE(runtime::block_on(loop.join()).ok());
  EXPECT_EQ(runs_->calls.load(), 1);
  EXPECT_TRUE(log.contains(
      "❌ [WEBSOCKET] Token stream stopped for good: DUPLICATE_CONNECTION: please keep only one websocket connection\\r\\nx"));
}

// Failures "a" and "b" bring waits of 5 s and 10 s. The success brings 1 s and clears the count,
// so "c" waits 5 s again instead of 15 s.
TEST_F(ReconnectTest, ASuccessResetsTheFailureCount) {
  runs_->outcomes = {runtime::Status::failure("a"), runtime::Status::failure("b"), runtime::Status{}, runtime::Status::failure("c")};
  auto loop = start_loop(client());
  wait_for_calls(1);
  expect_call_after(5s);
  expect_call_after(10s);
  expect_call_after(1s);
  expect_call_after(5s);
  stop(loop);
}

TEST_F(ReconnectTest, WhileConnectedItOnlyLooksAgainEveryMinute) {
  (*state_.try_lock())->is_connected = true;
  auto loop = start_loop(client());
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(60s);
  // A second sleep without a call proves that the loop looked, found the stream connected and went
  // back to waiting.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(runs_->calls.load(), 0);
  (*state_.try_lock())->is_connected = false;
  clock_.advance(60s);
  wait_for_calls(1);
  EXPECT_EQ(runs_->calls.load(), 1);
  stop(loop);
}

// The loop returns by itself without the clock being moved.
TEST_F(ReconnectTest, AnEmptyAddressIsReportedAndNothingConnects) {
  quorvel::testing::LogCapture log;
  auto c = client();
  c.websocket_url.clear();
  EXPECT_TRUE(runtime::block_on(start_loop(std::move(c)).join()).ok());
  EXPECT_EQ(runs_->calls.load(), 0);
  EXPECT_TRUE(log.contains("WEBSOCKET_URL is empty"));
}

// The first connection delivers one message and drops, which counts as an ordinary failure and
// brings the 5 s wait. The second is closed with the service's duplicate notice, which ends the
// loop.
TEST_F(ReconnectTest, RunsTheRealConnectionUntilTheServiceRefusesASecondOne) {
  quorvel::testing::LogCapture log;
  stream_.queue_script({.steps = {fakes::StreamStep::text(R"({"txType":"buy"})"), fakes::StreamStep::drop()}});
  stream_.queue_script({.steps = {fakes::StreamStep::close("please keep only one websocket connection", {}, 1008)}});
  auto loop = runtime::spawn(run_websocket_with_reconnect(client()));
  ASSERT_TRUE(stream_.wait_for_connections(1));
  handled_->wait_for(1);
  expect_reconnect_after(5s);
  EXPECT_TRUE(runtime::block_on(loop.join()).ok());
  EXPECT_EQ(stream_.connection_count(), 2u);
  EXPECT_TRUE(log.contains("Token stream stopped for good: DUPLICATE_CONNECTION"));
}

}  // namespace
}  // namespace quorvel::stream
