#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <gmock/gmock.h>

#include "fixtures.hpp"
#include "runtime/blocking.hpp"
#include "runtime/channel.hpp"
#include "runtime/interval.hpp"
#include "runtime/join.hpp"
#include "runtime/time.hpp"

namespace quorvel::runtime {
namespace {

using namespace std::chrono_literals;

Task<void> sleep_then_send(Clock::duration d, Channel<int>::Sender tx) {
  co_await sleep_for(d);
  (void)tx.send(1);
}

TEST_F(ManualClockTest, SleepEndsExactlyWhenItsTimeHasCome) {
  auto [tx, rx] = Channel<int>::make();
  spawn(sleep_then_send(300s, std::move(tx)));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(299s);
  EXPECT_EQ(clock_.sleepers(), 1u);
  clock_.advance(1s);
  EXPECT_EQ(rx.recv_blocking(), 1);
}

Task<Result<int>> receive_within(Clock::duration limit, Channel<int>::Receiver* rx) {
  co_return co_await with_timeout(limit, [](Channel<int>::Receiver* r) -> Task<int> {
    co_return (co_await r->recv()).value_or(-1);
  }(rx));
}

TEST_F(ManualClockTest, TimeoutFiresAndWithdrawsTheWaiter) {
  auto [tx, rx] = Channel<int>::make();
  auto waiting = spawn(receive_within(5s, &rx));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(4999ms);
  EXPECT_FALSE(waiting.is_finished());
  clock_.advance(1ms);
  auto timed_out = block_on(waiting.join());
  ASSERT_TRUE(timed_out.ok());
  EXPECT_EQ(timed_out.value().error(), kTimedOut);

  // The withdrawn receive took nothing: the next one gets the value.
  ASSERT_TRUE(tx.send(7).ok());
  EXPECT_EQ(rx.recv_blocking(), 7);
}

TEST_F(ManualClockTest, AbortingTheWaitingTaskIsNotATimeout) {
  auto [tx, rx] = Channel<int>::make();
  auto waiting = spawn(receive_within(1h, &rx));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  waiting.abort();
  EXPECT_EQ(block_on(waiting.join()).error(), "task was cancelled");
}

TEST_F(ManualClockTest, TimeoutReturnsTheValueThatCameFirst) {
  auto [tx, rx] = Channel<int>::make();
  ASSERT_TRUE(tx.send(3).ok());
  auto result = block_on(receive_within(5s, &rx));
  EXPECT_EQ(result.value(), 3);
  EXPECT_EQ(clock_.sleepers(), 0u);  // the deadline's timer is gone too
}

Task<void> fail_at_once() {
  throw std::out_of_range("index");
  co_return;
}

TEST_F(ManualClockTest, TimeoutPassesOnTheOperationsException) {
  EXPECT_THROW((void)block_on(with_timeout(5s, fail_at_once())), std::out_of_range);
}

struct IntervalCase {
  const char* name;
  MissedTicks missed;
  std::vector<int> ticks;  // in tenths of the period after the first tick
};

// Sends each tick's due time, relative to the first, in tenths of a period.
Task<void> record_ticks(Clock::duration period, MissedTicks missed, std::size_t count, Channel<int>::Sender tx) {
  Interval interval(period, missed);
  const auto first = co_await interval.tick();
  (void)tx.send(0);
  for (std::size_t i = 1; i < count; ++i) {
    const auto due = co_await interval.tick();
    (void)tx.send(static_cast<int>((due - first) * 10 / period));
  }
}

TEST_F(ManualClockTest, IntervalCatchesUpOrSkipsMissedTicks) {
  const IntervalCase cases[] = {
      {"burst", MissedTicks::Burst, {0, 10, 20, 30, 40}},
      {"skip", MissedTicks::Skip, {0, 10, 40}},
  };
  const auto period = 30s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = Channel<int>::make();
    auto task = spawn(record_ticks(period, c.missed, c.ticks.size(), std::move(tx)));
    std::vector<int> seen{*rx.recv_blocking()};  // the first tick is due at once
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(period * 35 / 10);  // a stall of three and a half periods
    while (seen.size() + 1 < c.ticks.size()) seen.push_back(*rx.recv_blocking());
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(period * 5 / 10);
    seen.push_back(*rx.recv_blocking());
    EXPECT_EQ(seen, c.ticks);
    ASSERT_TRUE(block_on(task.join()).ok());
  }
}

TEST_F(RuntimeTest, RealSleepAndTimeoutOnTheSteadyClock) {
  auto [tx, rx] = Channel<int>::make();
  const auto before = Clock::now();
  auto result = block_on(receive_within(20ms, &rx));
  EXPECT_EQ(result.error(), kTimedOut);
  EXPECT_GE(Clock::now() - before, 20ms);
}

Task<int> value_after(Clock::duration d, int value) {
  co_await sleep_for(d);
  co_return value;
}

TEST_F(ManualClockTest, JoinAllKeepsOrderAndATimeoutCancelsTheRest) {
  std::vector<Task<int>> fast;
  fast.push_back(value_after(2s, 1));
  fast.push_back(value_after(1s, 2));
  auto all = spawn(join_all(std::move(fast)));
  ASSERT_TRUE(clock_.wait_for_sleepers(2));
  clock_.advance(2s);
  EXPECT_THAT(block_on(all.join()).value(), ::testing::ElementsAre(1, 2));

  auto grouped = [](std::vector<Task<int>> tasks) -> Task<Result<std::vector<int>>> {
    co_return co_await with_timeout(12s, join_all(std::move(tasks)));
  };
  std::vector<Task<int>> slow;
  slow.push_back(value_after(1s, 1));
  slow.push_back(value_after(60s, 2));
  auto bounded = spawn(grouped(std::move(slow)));
  ASSERT_TRUE(clock_.wait_for_sleepers(3));  // two requests and the deadline
  clock_.advance(12s);
  EXPECT_EQ(block_on(bounded.join()).value().error(), kTimedOut);
  EXPECT_EQ(clock_.sleepers(), 0u);  // the unfinished request was dropped
}

TEST_F(ManualClockTest, TimeoutAbandonsBlockingWorkThatRunsOn) {
  struct Flags {
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
  };
  // The work outlives the wait, so it shares its flags rather than borrowing them.
  auto flags = std::make_shared<Flags>();
  struct Release {  // the pool joins at stop, so the work must end whatever happens
    std::shared_ptr<Flags> flags;
    ~Release() { flags->release.store(true); }
  } at_exit{flags};
  auto work = [flags] {
    while (!flags->release.load()) std::this_thread::sleep_for(1ms);
    flags->finished.store(true);
    return 1;
  };
  auto waiting = spawn([](decltype(work) w) -> Task<Result<int>> {
    co_return co_await with_timeout(10s, spawn_blocking(w));
  }(work));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(10s);
  EXPECT_EQ(block_on(waiting.join()).value().error(), kTimedOut);
  EXPECT_FALSE(flags->finished.load());
}

// A sleep in a child that no task owns (as a connection's idle watch is)
// outlives the tasks that stop() waits for; the clock must not later wake it
// onto the stopped runtime.
TEST(ManualClockStop, ASleepNoTaskOwnsGoesWithTheRuntime) {
  ManualClock clock;
  auto frame_gone = std::make_shared<std::atomic<bool>>(false);
  {
    ScopedRuntime runtime;
    block_on([](std::shared_ptr<std::atomic<bool>> gone) -> Task<void> {
      auto sleeper = [](std::shared_ptr<std::atomic<bool>> flag) -> Task<void> {
        struct Mark {
          std::shared_ptr<std::atomic<bool>> flag;
          ~Mark() { flag->store(true); }
        } mark{std::move(flag)};
        co_await sleep_for(1h);
      };
      boost::asio::co_spawn(co_await boost::asio::this_coro::executor, sleeper(std::move(gone)),
                            boost::asio::detached);
    }(frame_gone));
    ASSERT_TRUE(clock.wait_for_sleepers(1));
  }
  EXPECT_TRUE(frame_gone->load());
  EXPECT_EQ(clock.sleepers(), 0u);
}

}  // namespace
}  // namespace quorvel::runtime
