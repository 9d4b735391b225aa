/*
 * Tests the queue channel with many senders and one receiver, and the one-shot channel that
 * carries a single reply. Both signal their end through ownership: receives end when the senders
 * are gone, and sends fail when the receiver is gone. The tests therefore move an endpoint into a
 * short inner scope to drop it at a chosen point. Senders and receivers are used from plain
 * threads as well as from runtime tasks.
 */
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "fixtures.hpp"
#include "runtime/channel.hpp"
#include "runtime/oneshot.hpp"

namespace quorvel::runtime {
namespace {

struct Message {
  int producer;
  int seq;
};

// Takes the receiver by value so that the task's frame owns it. An empty receive means closed and
// drained, so this task ends only if every sender copy is dropped.
Task<std::vector<Message>> drain(Channel<Message>::Receiver rx) {
  std::vector<Message> got;
  for (;;) {
    auto m = co_await rx.recv();
    if (!m) break;
    got.push_back(*m);
  }
  co_return got;
}

Task<void> produce_in_task(Channel<Message>::Sender tx, int producer, int count) {
  for (int i = 0; i < count; ++i) (void)tx.send({producer, i});
  co_return;
}

TEST_F(RuntimeTest, ManyProducersDeliverEachMessageOnceInProducerOrder) {
  constexpr int kPerProducer = 2000;
  constexpr int kThreads = 4;
  constexpr int kTasks = 4;
  auto [tx, rx] = Channel<Message>::make();
  auto received = spawn(drain(std::move(rx)));
  std::vector<std::thread> threads;
  for (int p = 0; p < kThreads; ++p) {
    threads.emplace_back([sender = tx, p]() mutable {
      // A failed ASSERT inside the lambda leaves just this lambda, not the test. The count below
      // would then show the loss.
      for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(sender.send({p, i}).ok());
    });
  }
  // Tasks take the numbers 4 to 7, after the threads' 0 to 3, so each producer has its own
  // sequence.
  for (int p = kThreads; p < kThreads + kTasks; ++p) spawn(produce_in_task(tx, p, kPerProducer));
  { auto last = std::move(tx); }  // the receive ends once every copy is gone
  // The threads must be joined before an ASSERT below can return, since destroying a joinable
  // std::thread terminates the process.
  for (auto& t : threads) t.join();

  auto messages = block_on(received.join()).value();
  ASSERT_EQ(messages.size(), static_cast<std::size_t>((kThreads + kTasks) * kPerProducer));
  // Missing entries start at 0, so each producer's messages must run 0, 1, 2 and so on without gap
  // or repeat. Together with the total of 8 * 2000 = 16000, this shows that each message arrived
  // once. Nothing is asked of the order between producers.
  std::map<int, int> next;
  for (const auto& m : messages) {
    ASSERT_EQ(m.seq, next[m.producer]) << "producer " << m.producer;
    ++next[m.producer];
  }
}

TEST(ChannelClosed, EndsOnlyAfterTheQueueIsDrained) {
  ScopedRuntime runtime;
  auto [tx, rx] = Channel<int>::make();
  ASSERT_TRUE(tx.send(1).ok());
  ASSERT_TRUE(tx.send(2).ok());
  EXPECT_FALSE(rx.is_closed());
  { auto gone = std::move(tx); }
  // Closed here means that no sender is left, although two messages are still queued. They must be
  // received before the empty result.
  EXPECT_TRUE(rx.is_closed());
  auto all = block_on([](Channel<int>::Receiver r) -> Task<std::vector<std::optional<int>>> {
    std::vector<std::optional<int>> out;
    for (int i = 0; i < 3; ++i) out.push_back(co_await r.recv());
    co_return out;
  }(std::move(rx)));
  EXPECT_THAT(all, ::testing::ElementsAre(1, 2, std::nullopt));
}

TEST(ChannelClosed, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = Channel<int>::make();
  EXPECT_FALSE(tx.is_closed());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  auto status = tx.send(1);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "channel closed");
}

TEST_F(RuntimeTest, BlockingReceiveOnAPlainThread) {
  auto [tx, rx] = Channel<std::string>::make();
  std::vector<std::optional<std::string>> got;
  std::thread worker([&got, r = std::move(rx)]() mutable {
    for (int i = 0; i < 3; ++i) got.push_back(r.recv_blocking());
  });
  // The sender is a parameter, not a capture, because the lambda object dies at the end of this
  // statement while the task may still run. Parameters live in the coroutine's own frame.
  spawn([](Channel<std::string>::Sender s) -> Task<void> {
    (void)s.send("a");
    (void)s.send("b");
    co_return;  // dropping the sender ends the worker's third receive
  }(std::move(tx)));
  // The join also makes it safe to read `got`, which the worker writes without a lock.
  worker.join();
  EXPECT_THAT(got, ::testing::ElementsAre("a", "b", std::nullopt));
}

struct BlockingReceiveCase {
  const char* name;
  // The sender waits this long before each send: long enough for the receiver to have gone to block.
  std::chrono::milliseconds pause;
};

// Each value must reach the receiver while the sender still holds the
// channel: a send that fails to wake a blocked receiver leaves it waiting
// until the last sender goes.
TEST(ChannelBlockingReceive, TakesWhatIsSentBeforeOrOnceItBlocks) {
  const BlockingReceiveCase cases[] = {
      {"sent at once", std::chrono::milliseconds(0)},
      {"sent once it blocks", std::chrono::milliseconds(20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = Channel<int>::make();
    std::promise<std::optional<int>> first;
    std::promise<std::optional<int>> second;
    // Starts as a value so that the final check can pass only if the third receive really returned
    // empty.
    std::optional<int> third = 0;
    std::thread worker([&, r = std::move(rx)]() mutable {
      first.set_value(r.recv_blocking());
      second.set_value(r.recv_blocking());
      third = r.recv_blocking();
    });
    const auto received = [&c](std::promise<std::optional<int>>& got, int value, Channel<int>::Sender& sender) {
      std::this_thread::sleep_for(c.pause);
      EXPECT_TRUE(sender.send(value).ok());
      auto future = got.get_future();
      // The wait is bounded so that a missed wake-up shows as an empty result instead of hanging
      // the test. Dropping the sender afterwards still lets the worker finish and be joined.
      return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? future.get() : std::nullopt;
    };
    EXPECT_EQ(received(first, 1, tx), 1);
    EXPECT_EQ(received(second, 2, tx), 2);
    { auto gone = std::move(tx); }  // ends the third receive
    worker.join();
    EXPECT_EQ(third, std::nullopt);
  }
}

// The request/reply shape of a worker: an operation carries its reply sender.
struct Request {
  int value;
  OneShot<int>::Sender reply;
};

TEST_F(RuntimeTest, QueuedRequestsDroppedWithTheReceiverCloseTheirReplies) {
  auto [tx, rx] = Channel<Request>::make();
  auto [reply_tx, reply_rx] = OneShot<int>::make();
  // The request, and the reply sender inside it, is now owned by the queue. Dropping the receiver
  // must destroy queued requests even though `tx` is still alive, or whoever waits for the reply
  // would wait forever.
  ASSERT_TRUE(tx.send({1, std::move(reply_tx)}).ok());
  { auto worker_gone = std::move(rx); }
  auto reply = block_on(reply_rx.recv());
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "channel closed");
}

struct OneShotCase {
  const char* name;
  // When false, the sender is destroyed unsent along with the thread's closure.
  bool send;
  const char* error;  // nullptr: the reply 5
};

TEST_F(RuntimeTest, OneShotDeliversOrReportsTheDroppedSender) {
  const OneShotCase cases[] = {
      {"sent from a plain thread", true, nullptr},
      {"dropped unsent on a plain thread", false, "channel closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = OneShot<int>::make();
    auto waiting = spawn([](OneShot<int>::Receiver r) -> Task<Result<int>> { co_return co_await r.recv(); }(
        std::move(rx)));
    std::thread([&c, s = std::move(tx)]() mutable {
      if (c.send) {
        EXPECT_TRUE(s.send(5).ok());
      }
    }).join();
    // Two results are nested here: value() unwraps the one from the join, leaving the one that the
    // receive returned.
    auto reply = block_on(waiting.join()).value();
    if (c.error) {
      EXPECT_EQ(reply.error(), c.error);
    } else {
      EXPECT_EQ(reply.value(), 5);
    }
  }
}

TEST(OneShotClosed, SendFailsWithoutAReceiverOrTheSecondTime) {
  {
    auto [tx, rx] = OneShot<int>::make();
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_EQ(tx.send(1).error(), "channel closed");
  }
  {
    // The receiver is still alive in this block, so the second failure comes from the sender
    // having been used already.
    auto [tx, rx] = OneShot<int>::make();
    EXPECT_TRUE(tx.send(1).ok());
    EXPECT_EQ(tx.send(2).error(), "channel closed");
  }
}

}  // namespace
}  // namespace quorvel::runtime
