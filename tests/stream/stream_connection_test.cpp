/*
 * Drives a single stream attempt, and the loop that repeats attempts, against a scripted fake
 * server and a clock moved by hand. A test sets the server's script, starts the code under test,
 * waits until it has subscribed or is asleep on a timer, moves the clock and then looks at what
 * the server recorded. The order matters: a clock moved before the timer is set would not wake it.
 * An attempt reports a clean end as OK and a failure as text, and the loop turns that outcome into
 * a wait or into its own return. Both halves share the connected flag and the time of the last
 * attempt.
 */
#include "stream/stream_connection.hpp"

#include <gmock/gmock.h>

#include "runtime/spawn.hpp"
#include "stream_test_support.hpp"
#include "support/eventually.hpp"

namespace quorvel::stream {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using namespace std::chrono_literals;
using fakes::StreamStep;

class StreamAttemptTest : public StreamClockTest {
 protected:
  // Blocks until the attempt ends, so it suits scripts that end by themselves. A test that has to
  // move the clock in between spawns the attempt instead.
  runtime::Status attempt(const WebSocketClient& c) { return runtime::block_on(run_stream_attempt(c)); }
};

TEST_F(StreamAttemptTest, SubscribesThenPingsEveryTwentySeconds) {
  // A named client outlives the task joined below; a temporary would be gone after the spawn
  // statement.
  const auto c = client();
  auto running = runtime::spawn(run_stream_attempt(c));
  ASSERT_TRUE(subscribed(1));
  EXPECT_THAT(stream_.record(1).texts, ElementsAre(R"({"method":"subscribe","params":["transactions"]})"));
  // The size covers the JSON text alone; a terminating zero counted in would make it 49.
  EXPECT_EQ(kSubscriptionMessage.size(), 48u);
  EXPECT_TRUE(connected());
  // The keep-alive has to be asleep before the clock moves, or its first period would start late.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  for (std::size_t pings = 1; pings <= 3; ++pings) {
    // Stopping at 19 s and then adding 1 s pins the period from both sides: no ping before 20 s,
    // one at 20 s, and so on at 40 s and 60 s.
    clock_.advance(19s);
    EXPECT_EQ(stream_.record(1).pings.size(), pings - 1);
    clock_.advance(1s);
    // The ping is sent by another task, so its arrival is awaited. The predicate counts
    // connections from 0, while record() and send() count from 1.
    ASSERT_TRUE(stream_.wait_until([pings](const auto& r) { return r[0].pings.size() == pings; }));
  }
  EXPECT_THAT(stream_.record(1).pings, ElementsAre("", "", ""));
  stream_.send(1, StreamStep::close("bye"));
  auto outcome = runtime::block_on(running.join());
  // Two layers: the task was joined without failure, and the attempt inside it ended with an OK
  // status.
  ASSERT_TRUE(outcome.ok() && outcome->ok());
  EXPECT_FALSE(connected());
  ASSERT_TRUE(quorvel::testing::eventually([&] { return clock_.sleepers() == 0; }));  // the keep-alive is gone
  // Three ping periods, so a keep-alive that outlived its connection would raise the count from 3
  // to as much as 6.
  clock_.advance(60s);
  EXPECT_EQ(stream_.record(1).pings.size(), 3u);
}

TEST_F(StreamAttemptTest, AnswersPingsAndReadsBinaryTextAsText) {
  // The bytes ff fe are not valid UTF-8 and are passed over without ending the link, as the "t"
  // sent after them still arrives.
  stream_.set_script({.steps = {StreamStep::ping("p-1"), StreamStep::binary(R"({"x":1})"),
                                StreamStep::binary("\xff\xfe"), StreamStep::text("t")}});
  const auto c = client();
  auto running = runtime::spawn(run_stream_attempt(c));
  EXPECT_THAT(handled_->wait_for(2), ElementsAre(R"({"x":1})", "t"));
  ASSERT_TRUE(stream_.wait_until([](const auto& r) { return !r[0].pongs.empty(); }));
  EXPECT_THAT(stream_.record(1).pongs, ElementsAre("p-1"));
  // The script does not close the link, so the attempt would otherwise go on waiting for messages.
  stop(running);
}

// The phrase may stand anywhere in the reason but must match in letter case, and the close code
// plays no part: 1000 with the phrase is a duplicate, 1008 with a capital P is a clean end.
TEST_F(StreamAttemptTest, OnlyTheExactPhraseMakesACloseADuplicateConnection) {
  struct Case {
    const char* reason;
    std::uint16_t code;  // the service refuses a second connection with 1008
    const char* error;   // empty: a clean end
  };
  const Case cases[] = {
      {"please keep only one websocket connection", 1008,
       "DUPLICATE_CONNECTION: please keep only one websocket connection"},
      {"Rejected: please keep only one websocket connection per key.", 1000,
       "DUPLICATE_CONNECTION: Rejected: please keep only one websocket connection per key."},
      {"Please keep only one websocket connection", 1008, ""},
      {"server restart", 1001, ""},
      {"", 1000, ""},
  };
  for (const auto& c : cases) {
    // Queued anew for each case, because each attempt opens a connection of its own.
    stream_.queue_script({.steps = {StreamStep::close(c.reason, {}, c.code)}});
    runtime::Status outcome = attempt(client());
    if (*c.error) {
      ASSERT_FALSE(outcome.ok()) << c.reason;
      EXPECT_EQ(outcome.error(), c.error);
    } else {
      EXPECT_TRUE(outcome.ok()) << c.reason << ": " << outcome.error();
    }
  }
  // A link that drops without a close frame also counts as a clean end, not as an error.
  stream_.queue_script({.steps = {StreamStep::drop()}});
  EXPECT_TRUE(attempt(client()).ok());
}

TEST_F(StreamAttemptTest, FailuresCarryTheirStageInTheirText) {
  auto bad_url = client();
  // A scheme without a host is refused while the address is read, before the connecting stage.
  bad_url.websocket_url = "ws://";
  EXPECT_THAT(attempt(bad_url).error(), StartsWith("Invalid URL: "));

  stream_.queue_script({.refuse_upgrade = true});
  EXPECT_THAT(attempt(client()).error(), StartsWith("Failed to connect to WebSocket: "));

  // One byte over 1 MiB, that is 1,048,577 bytes.
  stream_.queue_script({.steps = {StreamStep::text(std::string(1024 * 1024 + 1, 'x'))}});
  EXPECT_EQ(attempt(client()).error(),
            "WebSocket message error: The WebSocket message exceeded the locally configured limit");
  // The last attempt had been connected before it failed, so the flag must be cleared on the error
  // path too.
  EXPECT_FALSE(connected());
}

TEST_F(StreamAttemptTest, AStalledHandshakeTimesOut) {
  stream_.queue_script({.stall_handshake = true});
  // The options are left at their defaults, so the 10 s limit below holds without being set by the
  // test.
  const auto c = client(net::WsClientOptions{});
  auto running = runtime::spawn(run_stream_attempt(c));
  ASSERT_TRUE(stream_.wait_for_connections(1));
  // The time-out must already be running when the clock jumps, or the 10 s would pass before it
  // began.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(10s);
  auto outcome = runtime::block_on(running.join());
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->error(), "Failed to connect to WebSocket: handshake time-out after 10 s");
  EXPECT_FALSE(connected());
}

TEST_F(StreamAttemptTest, AHalfOpenLinkTimesOutAfterSixtySilentSeconds) {
  stream_.queue_script({.read_limit = 1});
  const auto c = client(net::WsClientOptions{});
  auto running = runtime::spawn(run_stream_attempt(c));
  ASSERT_TRUE(subscribed(1));
  ASSERT_TRUE(clock_.wait_for_sleepers(2));  // keep-alive and the read's silence watch
  // 20 + 20 + 19 = 59 s of silence, then one more second reaches the limit. The pings due at 20 s
  // and 40 s do not restart the count, since only received data does.
  clock_.advance(20s);
  clock_.advance(20s);
  clock_.advance(19s);
  EXPECT_FALSE(running.is_finished());
  clock_.advance(1s);
  auto outcome = runtime::block_on(running.join());
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->error(), "WebSocket message error: nothing received for 60 s");
}

class ConnectionLoopTest : public StreamClockTest {};

// With the flag set, the call opens nothing and leaves the time of the last attempt unset.
TEST_F(ConnectionLoopTest, ReturnsAtOnceWhileConnected) {
  (*state_.try_lock())->is_connected = true;
  EXPECT_TRUE(runtime::block_on(run_websocket_connection(client())).ok());
  EXPECT_EQ(stream_.connection_count(), 0u);
  EXPECT_FALSE((*state_.try_lock())->last_connection_attempt.has_value());
}

// The wait is 5 s less the whole seconds already passed: 2.7 s counts as 2 and leaves 3 s, 4.9 s
// counts as 4 and leaves 1 s, and 6 s leaves none.
TEST_F(ConnectionLoopTest, SpacesCallsAtLeastFiveSecondsApart) {
  struct Case {
    std::chrono::milliseconds since_last;
    std::chrono::milliseconds wait;
  };
  const Case cases[] = {{2700ms, 3000ms}, {500ms, 5000ms}, {4900ms, 1000ms}, {6000ms, 0ms}};
  for (const auto& c : cases) {
    // The server's count runs on across the cases, so each one is measured from where the last
    // ended.
    const std::size_t before = stream_.connection_count();
    (*state_.try_lock())->last_connection_attempt = runtime::Clock::now() - c.since_last;
    const auto cl = client();
    auto running = runtime::spawn(run_websocket_connection(cl));
    if (c.wait.count() > 0) {
      ASSERT_TRUE(clock_.wait_for_sleepers(1));
      // One millisecond short of the wait there must be no new connection; the last millisecond
      // releases it.
      clock_.advance(c.wait - 1ms);
      EXPECT_EQ(stream_.connection_count(), before) << c.since_last.count();
      clock_.advance(1ms);
    }
    ASSERT_TRUE(subscribed(before + 1)) << c.since_last.count();
    // Stop first, then clear the flag: if it stayed set, the next case's call would return at once
    // as already connected.
    stop(running);
    (*state_.try_lock())->is_connected = false;
  }
}

TEST_F(ConnectionLoopTest, BacksOffFromFiveToThirtySecondsWhileAttemptsFail) {
  stream_.set_script({.refuse_upgrade = true});
  const auto c = client();
  auto running = runtime::spawn(run_websocket_connection(c));
  ASSERT_TRUE(stream_.wait_for_connections(1));
  // The sixth wait reaches 30 s, and the repeats show that it stays there.
  for (auto wait : {5s, 10s, 15s, 20s, 25s, 30s, 30s, 30s}) expect_reconnect_after(wait);
  stop(running);
}

// The first link holds 3 s and earns the 1 s wait. The next two end cleanly with no time passed,
// so they count as failures and wait 5 s and then 10 s.
TEST_F(ConnectionLoopTest, ACleanEndReconnectsAfterASecondOnlyWhenTheLinkHeldThreeSeconds) {
  const auto c = client();
  auto running = runtime::spawn(run_websocket_connection(c));
  ASSERT_TRUE(subscribed(1));
  clock_.advance(3s);
  stream_.send(1, StreamStep::close("maintenance"));
  expect_reconnect_after(1s);
  ASSERT_TRUE(subscribed(2));
  stream_.send(2, StreamStep::drop());
  expect_reconnect_after(5s);
  ASSERT_TRUE(subscribed(3));
  stream_.send(3, StreamStep::close(""));
  expect_reconnect_after(10s);
  stop(running);
}

// The short wait is for clean ends only. An oversized message is an error, so even an hour of good
// service is followed by 5 s.
TEST_F(ConnectionLoopTest, AnErrorAfterAnHourStillWaitsFiveSeconds) {
  const auto c = client();
  auto running = runtime::spawn(run_websocket_connection(c));
  ASSERT_TRUE(subscribed(1));
  clock_.advance(3600s);
  stream_.send(1, StreamStep::text(std::string(2 * 1024 * 1024, 'x')));
  expect_reconnect_after(5s);
  stop(running);
}

TEST_F(ConnectionLoopTest, ADuplicateConnectionEndsTheCall) {
  // Set for the connections to come, not queued for one. A loop that retried would sleep on the
  // fake clock, which is not moved here, and block_on would not return.
  stream_.set_script({.steps = {StreamStep::close("please keep only one websocket connection")}});
  runtime::Status outcome = runtime::block_on(run_websocket_connection(client()));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "DUPLICATE_CONNECTION: please keep only one websocket connection");
  EXPECT_FALSE(connected());
}

// The loop gives up on an empty address instead of retrying, since no wait could mend it.
TEST_F(ConnectionLoopTest, AnEmptyAddressIsRefused) {
  auto c = client();
  c.websocket_url.clear();
  EXPECT_EQ(runtime::block_on(run_websocket_connection(c)).error(), "Invalid URL: WEBSOCKET_URL is empty");
}

// Five seconds per failed attempt, capped: 5 x 5 = 25, 6 x 5 = 30, and attempt 1000 gives 30 s,
// not 5000 s.
TEST(RetryDelay, GrowsByFiveSecondsUpToThirty) {
  EXPECT_EQ(attempt_retry_delay(1), 5s);
  EXPECT_EQ(attempt_retry_delay(5), 25s);
  EXPECT_EQ(attempt_retry_delay(6), 30s);
  EXPECT_EQ(attempt_retry_delay(1000), 30s);
}

}  // namespace
}  // namespace quorvel::stream
