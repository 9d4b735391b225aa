#include "runtime/first_of.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "fixtures.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/spawn.hpp"
#include "runtime/time.hpp"

namespace quorvel::runtime {
namespace {

using namespace std::chrono_literals;

// The index that first_of answered for a stop signal, a broadcast and a 10 s
// sleep, all three waited on.
Task<std::size_t> first_ready(OneShot<int>::Receiver* stop, Broadcast<int>::Receiver* prices) {
  std::vector<Task<void>> waits;
  waits.push_back(stop->wait_ready());
  waits.push_back(prices->wait_ready());
  waits.push_back(sleep_for(10s));
  co_return co_await first_of(std::move(waits));
}

TEST_F(ManualClockTest, FirstOfAnswersTheWaitThatEndedAndCancelsTheOthers) {
  for (const std::size_t which : {0u, 1u, 2u}) {
    SCOPED_TRACE(which);
    auto [stop_tx, stop_rx] = OneShot<int>::make();
    auto [price_tx, price_rx] = Broadcast<int>::make(4);
    auto waiting = spawn(first_ready(&stop_rx, &price_rx));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    if (which == 0) (void)stop_tx.send(7);
    if (which == 1) (void)price_tx.send(7);
    if (which == 2) clock_.advance(10s);
    const Result<std::size_t> first = block_on(waiting.join());
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(*first, which);
    EXPECT_EQ(clock_.sleepers(), 0u);  // the sleep left its queue
    // Nothing was taken: the message and the reply are still there.
    EXPECT_EQ(price_rx.ready(), which == 1);
    EXPECT_EQ(stop_rx.ready(), which == 0);
    if (which == 0) {
      EXPECT_EQ(block_on(stop_rx.recv()).value_or(0), 7);
    }
  }
}

TEST_F(ManualClockTest, AnAbortedCallerCancelsEveryWait) {
  auto [stop_tx, stop_rx] = OneShot<int>::make();
  auto [price_tx, price_rx] = Broadcast<int>::make(4);
  auto waiting = spawn(first_ready(&stop_rx, &price_rx));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  waiting.abort();
  const Result<std::size_t> first = block_on(waiting.join());
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "task was cancelled");
  EXPECT_EQ(clock_.sleepers(), 0u);
  { const auto gone = std::move(stop_tx); }
  EXPECT_TRUE(stop_rx.ready());  // a dropped sender counts as ready too
}

// Many loops on real time, each waiting on a stop signal, a busy broadcast
// and a short sleep, as a sell engine does: every wait ends and is cancelled
// over and over while another thread sends.
Task<void> wait_loop(OneShot<int>::Receiver stop, Broadcast<int>::Receiver prices) {
  for (int round = 0;; ++round) {
    if (stop.ready()) co_return;
    while (prices.try_recv()) {
    }
    std::vector<Task<void>> waits;
    waits.push_back(stop.wait_ready());
    waits.push_back(prices.wait_ready());
    waits.push_back(sleep_for(std::chrono::microseconds(100 * (round % 5))));
    co_await first_of(std::move(waits));
  }
}

TEST_F(RuntimeTest, FirstOfHoldsUpWhileItsWaitsEndFromOtherThreads) {
  constexpr int kLoops = 64;
  auto [price_tx, unused_rx] = Broadcast<int>::make(16);
  std::vector<OneShot<int>::Sender> stops;
  std::vector<JoinHandle<void>> loops;
  for (int i = 0; i < kLoops; ++i) {
    auto [stop_tx, stop_rx] = OneShot<int>::make();
    stops.push_back(std::move(stop_tx));
    loops.push_back(spawn(wait_loop(std::move(stop_rx), price_tx.subscribe())));
  }
  for (int n = 0; n < 50000; ++n) {
    (void)price_tx.send(n);
    if (n % 64 == 0) std::this_thread::yield();
  }
  for (auto& stop : stops) (void)stop.send(1);
  for (auto& loop : loops) {
    const auto ended = block_on(loop.join());
    ASSERT_TRUE(ended.ok()) << ended.error();
  }
}

}  // namespace
}  // namespace quorvel::runtime
