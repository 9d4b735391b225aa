/*
 * Exercises a bounded broadcast in which each receiver keeps its own place in the stream. A sender
 * never waits for a slow receiver: old messages are dropped, and the receiver first gets a count
 * of what it missed, then the messages still held. Once the sender is gone, receivers finish what
 * is held and then see the channel as closed.
 */
#include <variant>
#include <vector>

#include <gmock/gmock.h>

#include "fixtures.hpp"
#include "runtime/broadcast.hpp"

namespace quorvel::runtime {
namespace {

// What a receive gave, in a comparable form: a value, "lagged N" or "closed".
std::string describe(const BroadcastItem<int>& item) {
  if (const auto* v = std::get_if<int>(&item)) return std::to_string(*v);
  if (const auto* l = std::get_if<Lagged>(&item)) return "lagged " + std::to_string(l->missed);
  return "closed";
}

// Works through a pointer, so the receiver must outlive the task. The callers ensure this by
// blocking on the result.
Task<std::vector<std::string>> receive(Broadcast<int>::Receiver* rx, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(describe(co_await rx->recv()));
  co_return out;
}

TEST_F(RuntimeTest, AReceiverThatFellBehindIsToldHowManyItMissed) {
  struct Case {
    std::size_t capacity;
    int sent;
    std::vector<std::string> first;  // the first receives after the sends
  };
  // With room for 2048 and 2050 sent, 0 and 1 are lost, so the first receive reports 2 and the
  // next value is 2. Filling the channel exactly, as with 4 of 4, loses nothing.
  const Case cases[] = {
      {2048, 2050, {"lagged 2", "2", "3"}},
      {4, 4, {"0", "1", "2"}},
      {1, 3, {"lagged 2", "2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    auto [tx, rx] = Broadcast<int>::make(c.capacity);
    for (int i = 0; i < c.sent; ++i) ASSERT_EQ(tx.send(i), 1u);
    EXPECT_EQ(block_on(receive(&rx, static_cast<int>(c.first.size()))), c.first);
  }
}

TEST_F(RuntimeTest, LaggedReceiverThenReadsEveryHeldMessageInOrder) {
  auto [tx, rx] = Broadcast<int>::make(2048);
  for (int i = 0; i < 2050; ++i) (void)tx.send(i);
  // One lag notice plus the 2048 held values makes 2049 receives, so entry i holds the value i +
  // 1, up to 2049 at the end.
  auto got = block_on(receive(&rx, 2049));
  ASSERT_EQ(got.front(), "lagged 2");
  for (int i = 1; i < 2049; ++i) ASSERT_EQ(got[i], std::to_string(i + 1));
}

TEST_F(RuntimeTest, EveryReceiverSeesEachMessageAndThenClosed) {
  auto [tx, first] = Broadcast<int>::make(8);
  // Subscribing before the first send is what makes both sends count two receivers.
  auto second = tx.subscribe();
  auto first_reader = spawn(receive(&first, 3));
  auto second_reader = spawn(receive(&second, 3));
  EXPECT_EQ(tx.send(1), 2u);
  EXPECT_EQ(tx.send(2), 2u);
  { auto gone = std::move(tx); }
  const std::vector<std::string> expected{"1", "2", "closed"};
  EXPECT_EQ(block_on(first_reader.join()).value(), expected);
  EXPECT_EQ(block_on(second_reader.join()).value(), expected);
}

TEST_F(RuntimeTest, SubscriberStartsWithTheNextMessage) {
  auto [tx, rx] = Broadcast<int>::make(8);
  (void)tx.send(1);
  auto late = tx.subscribe();
  (void)tx.send(2);
  EXPECT_EQ(block_on(receive(&late, 1)), std::vector<std::string>{"2"});
}

TEST(BroadcastClosed, SendWithoutReceiversReachesNobody) {
  auto [tx, rx] = Broadcast<int>::make(8);
  { auto gone = std::move(rx); }
  EXPECT_EQ(tx.receiver_count(), 0u);
  EXPECT_EQ(tx.send(1), 0u);
}

TEST_F(RuntimeTest, ReadinessAndTryRecvTakeNothingUntilAskedAndNeverWait) {
  auto [tx, rx] = Broadcast<int>::make(2);
  EXPECT_FALSE(rx.ready());
  EXPECT_FALSE(rx.try_recv().has_value());
  for (int i = 0; i < 3; ++i) (void)tx.send(i);
  EXPECT_TRUE(rx.ready());
  // Waiting takes nothing: the lag notice and both values must still come out below. Capacity 2
  // with three sends loses just the 0.
  block_on(rx.wait_ready());
  std::vector<std::string> got;
  while (auto item = rx.try_recv()) got.push_back(describe(*item));
  EXPECT_EQ(got, (std::vector<std::string>{"lagged 1", "1", "2"}));
  EXPECT_FALSE(rx.ready());
  { const auto gone = std::move(tx); }
  // Closed counts as ready, and try_recv then yields a closed item, whereas an open but empty
  // channel yields no item at all.
  EXPECT_TRUE(rx.ready());
  EXPECT_EQ(describe(*rx.try_recv()), "closed");
}

}  // namespace
}  // namespace quorvel::runtime
