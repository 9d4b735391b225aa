/*
 * Exercises the price bus through its sends and through what two kinds of receiver read: one that
 * follows the whole bus and one that follows a single mint. The earlier tests read by blocking on
 * a coroutine, so they need a message, a lag report or a closed bus to be due. The later ones poll
 * without waiting, which lets them also assert that nothing is ready. Update indices travel in the
 * mint or the timestamp, so a received text shows which send it came from. The last test runs
 * senders and short-lived subscribers on several threads and reads only after joining them.
 */
#include "strategy/price_bus.hpp"

#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runtime/runtime.hpp"

namespace quorvel::strategy {
namespace {

using Item = runtime::BroadcastItem<PriceBus::Message>;

// Each varying field is derived from the index, so a received message can be traced to its send:
// index 7 gives "mint-7", a timestamp ending in 007 and a price of 7.0.
PriceUpdate update(int index) {
  PriceUpdate u;
  u.mint = "mint-" + std::to_string(index);
  u.source = "individual-token-update";
  u.timestamp = 1'700'000'000'000 + index;
  u.token_data.mint = u.mint;
  u.token_data.current_price = index;
  return u;
}

// The next message's update, or what came instead: "lagged N" or "closed".
// The item stays inside the coroutine; only the update or the text leaves it.
runtime::Task<std::variant<PriceUpdate, std::string>> next(PriceBus::Receiver* receiver) {
  // Waits until the receiver has something to report, so a caller must have sent an update or
  // dropped the last sender first; otherwise the blocking test would not go on.
  const Item item = co_await receiver->recv();
  if (const auto* lagged = std::get_if<runtime::Lagged>(&item)) co_return fmt::format("lagged {}", lagged->missed);
  if (std::holds_alternative<runtime::Closed>(item)) co_return std::string("closed");
  // The message is dereferenced and the update copied into the result, which therefore stays valid
  // after the item is destroyed with the coroutine.
  co_return *std::get<PriceBus::Message>(item);
}

// The mint of the next message, or what came instead.
std::string receive(PriceBus::Receiver& receiver) {
  const auto got = runtime::block_on(next(&receiver));
  if (const auto* text = std::get_if<std::string>(&got)) return *text;
  return std::get<PriceUpdate>(got).mint;
}

class PriceBusTest : public ::testing::Test {
 protected:
  // As a fixture member it is built before the test body and destroyed after the body's locals, so
  // buses and receivers are gone before the runtime ends.
  runtime::ScopedRuntime runtime_;
};

TEST_F(PriceBusTest, EveryReceiverGetsEveryLaterUpdateInOrder) {
  PriceBus bus;
  // This update is lost for good: the receivers taken below start at "mint-1", not "mint-0".
  EXPECT_EQ(bus.send(update(0)), 0u);  // nobody listens yet
  PriceBus::Receiver first = bus.subscribe();
  PriceBus::Receiver second = bus.subscribe();
  EXPECT_EQ(bus.receiver_count(), 2u);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(bus.send(update(i)), 2u);
  // The first receiver is emptied before the second is touched, which shows that each has its own
  // read position.
  for (auto* receiver : {&first, &second}) {
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(receive(*receiver), "mint-" + std::to_string(i));
  }
}

TEST_F(PriceBusTest, AMessageCarriesTheWholeUpdate) {
  PriceBus bus;
  PriceBus::Receiver receiver = bus.subscribe();
  bus.send(update(7));
  const auto got = runtime::block_on(next(&receiver));
  ASSERT_TRUE(std::holds_alternative<PriceUpdate>(got));
  const PriceUpdate& message = std::get<PriceUpdate>(got);
  EXPECT_EQ(message.mint, "mint-7");
  EXPECT_EQ(message.source, "individual-token-update");
  EXPECT_EQ(message.timestamp, 1'700'000'000'007);
  EXPECT_EQ(message.token_data.current_price, 7.0);
}

TEST_F(PriceBusTest, AReceiverTooFarBehindIsToldWhatItMissedAndResumesAtTheOldestHeld) {
  struct Case {
    std::size_t sent;
    std::optional<std::size_t> missed;
  };
  // With exactly kCapacity sends nothing is overwritten and the slow receiver starts at "mint-0".
  // One more send pushes out update 0, so it reads "lagged 1" and then "mint-1"; two more give
  // "lagged 2" and then "mint-2".
  for (const Case c : {Case{PriceBus::kCapacity, std::nullopt}, Case{PriceBus::kCapacity + 1, 1},
                       Case{PriceBus::kCapacity + 2, 2}}) {
    SCOPED_TRACE(c.sent);
    PriceBus bus;
    PriceBus::Receiver slow = bus.subscribe();
    PriceBus::Receiver keeping_up = bus.subscribe();
    for (std::size_t i = 0; i < c.sent; ++i) {
      bus.send(update(static_cast<int>(i)));
      // Reading after each send keeps this receiver current, so its success beside the slow one
      // shows that lag is counted per receiver.
      ASSERT_EQ(receive(keeping_up), "mint-" + std::to_string(i));
    }
    // Index of the oldest update still held. It equals the missed count because the slow receiver
    // subscribed before update 0.
    const std::size_t oldest = c.sent - PriceBus::kCapacity;
    if (c.missed) {
      // The lag report uses up one receive of its own and carries no update; the next receive
      // returns the oldest held one.
      EXPECT_EQ(receive(slow), "lagged " + std::to_string(*c.missed));
    }
    EXPECT_EQ(receive(slow), "mint-" + std::to_string(oldest));
    EXPECT_EQ(receive(slow), "mint-" + std::to_string(oldest + 1));
  }
}

TEST_F(PriceBusTest, ReceiversSeeTheBusClosedOnceEverySenderIsGone) {
  auto bus = std::make_optional<PriceBus>();
  // The copy sends into the same channel, so a receiver subscribed through the original also gets
  // what the copy sends, even after the original is gone.
  auto copy = std::make_optional<PriceBus>(*bus);
  PriceBus::Receiver receiver = bus->subscribe();
  bus->send(update(1));
  bus.reset();
  copy->send(update(2));
  // Updates sent while a sender lived are still delivered; "closed" comes only after they have
  // been read.
  EXPECT_EQ(receive(receiver), "mint-1");
  EXPECT_EQ(receive(receiver), "mint-2");
  copy.reset();
  EXPECT_EQ(receive(receiver), "closed");
}

// The index goes into the timestamp, so the text "A#2" means that the third send was for mint A.
PriceUpdate update_of(const std::string& mint, std::size_t index) {
  PriceUpdate u;
  u.mint = mint;
  u.timestamp = static_cast<std::int64_t>(index);
  return u;
}

// What the next receives give without waiting: "MINT#index" for an update,
// "lagged N", "closed", or "idle" when nothing is ready.
template <class AnyReceiver>
std::vector<std::string> drain(AnyReceiver& receiver, std::size_t count) {
  // Exactly `count` polls are made and each adds one entry, "idle" and "closed" included. Asking
  // for one more than the expected updates therefore proves that no extra update follows.
  std::vector<std::string> got;
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<Item> item = receiver.try_recv();
    if (!item) {
      got.emplace_back("idle");
    } else if (const auto* lagged = std::get_if<runtime::Lagged>(&*item)) {
      got.push_back(fmt::format("lagged {}", lagged->missed));
    } else if (std::holds_alternative<runtime::Closed>(*item)) {
      got.emplace_back("closed");
    } else {
      const PriceBus::Message& message = std::get<PriceBus::Message>(*item);
      got.push_back(fmt::format("{}#{}", message->mint, message->timestamp));
    }
  }
  return got;
}

std::vector<std::string> repeated(const std::string& mint, std::size_t times) {
  return std::vector<std::string>(times, mint);
}

// The first list is taken by value and extended, so the caller's own list is left unchanged.
std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

TEST_F(PriceBusTest, AMintsReceiverGetsThatMintsUpdatesOnlyBesideTheWholeBus) {
  struct Case {
    const char* name;
    std::vector<std::string> sends;   // the mint of each update, sent in this order
    bool bus_gone;                    // the bus is dropped after the sends
    std::vector<std::string> mint_a;  // what a receiver of mint A reads then
    std::vector<std::string> whole;   // what a whole-bus receiver reads then
  };
  // The capacity cases count from send 0. kMintCapacity + 3 updates of A push out A#0 to A#2 for
  // the mint receiver, while the whole bus still holds them. One A and kCapacity + 1 of B make
  // kCapacity + 2 sends, so the whole-bus receiver misses 2 and resumes at B#2, while A#0 stays
  // readable in its own channel.
  const Case cases[] = {
      {"own updates in order", {"A", "B", "A", "C", "A"}, false, {"A#0", "A#2", "A#4", "idle"},
       {"A#0", "B#1", "A#2", "C#3", "A#4", "idle"}},
      {"other mints leave it idle", {"B", "C", "B"}, false, {"idle"}, {"B#0", "C#1", "B#2", "idle"}},
      {"lags on its own mint only", repeated("A", PriceBus::kMintCapacity + 3), false, {"lagged 3", "A#3", "A#4"},
       {"A#0", "A#1"}},
      {"other mints' flood lags the whole bus only", joined({"A"}, repeated("B", PriceBus::kCapacity + 1)), false,
       {"A#0", "idle"}, {"lagged 2", "B#2", "B#3"}},
      {"closed once the bus is gone", {"A", "B"}, true, {"A#0", "closed"}, {"A#0", "B#1", "closed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bus = std::make_optional<PriceBus>();
    PriceBus::MintReceiver mint_a = bus->subscribe("A");
    PriceBus::Receiver whole = bus->subscribe();
    for (std::size_t i = 0; i < c.sends.size(); ++i) bus->send(update_of(c.sends[i], i));
    if (c.bus_gone) bus.reset();
    // The expected list's length sets how many polls are made, so a list without a final "idle" or
    // "closed" checks only the first entries.
    EXPECT_EQ(drain(mint_a, c.mint_a.size()), c.mint_a);
    EXPECT_EQ(drain(whole, c.whole.size()), c.whole);
  }
}

TEST_F(PriceBusTest, AMintsChannelLivesAsLongAsItsReceivers) {
  auto bus = std::make_optional<PriceBus>();
  PriceBus::Receiver whole = bus->subscribe();
  EXPECT_EQ(bus->send(update_of("A", 0)), 1u);  // the whole bus only

  std::optional<PriceBus::MintReceiver> first(bus->subscribe("A"));
  std::optional<PriceBus::MintReceiver> second(bus->subscribe("A"));
  std::optional<PriceBus::MintReceiver> other(bus->subscribe("B"));
  EXPECT_EQ(bus->mint_channel_count(), 2u);
  // Both kinds count here: one whole-bus receiver, two for A and one for B.
  EXPECT_EQ(bus->receiver_count(), 4u);
  // Reaches the whole-bus receiver and both receivers of A, but not the one for B.
  EXPECT_EQ(bus->send(update_of("A", 1)), 3u);

  first.reset();
  EXPECT_EQ(bus->mint_channel_count(), 2u);
  EXPECT_EQ(bus->send(update_of("A", 2)), 2u);
  // A#0 is absent because it was sent before this receiver subscribed.
  EXPECT_EQ(drain(*second, 3), (std::vector<std::string>{"A#1", "A#2", "idle"}));

  second.reset();
  // With the last receiver of A gone its channel is removed, and only B's remains.
  EXPECT_EQ(bus->mint_channel_count(), 1u);
  EXPECT_EQ(bus->send(update_of("A", 3)), 1u);

  PriceBus::MintReceiver again = bus->subscribe("A");  // a new channel, from the next update on
  EXPECT_EQ(bus->send(update_of("A", 4)), 2u);
  EXPECT_EQ(drain(again, 2), (std::vector<std::string>{"A#4", "idle"}));

  bus.reset();
  other.reset();  // outlives the bus
  EXPECT_EQ(drain(again, 1), std::vector<std::string>{"closed"});
}

TEST_F(PriceBusTest, SendersOnManyThreadsReachEachMintInItsOrderWhileReceiversComeAndGo) {
  constexpr int kSenders = 4;
  constexpr std::size_t kPerSender = PriceBus::kMintCapacity;  // read after the sends, so none may lag
  PriceBus bus;
  std::vector<PriceBus::MintReceiver> receivers;
  receivers.reserve(kSenders);
  // Subscribing before the threads start ensures that no sender's first updates are missed.
  for (int t = 0; t < kSenders; ++t) receivers.push_back(bus.subscribe("mint-" + std::to_string(t)));

  std::vector<std::thread> threads;
  for (int t = 0; t < kSenders; ++t) {
    threads.emplace_back([&bus, t] {
      // One thread alone sends each mint, so the order expected per mint is fixed even though the
      // threads interleave.
      for (std::size_t i = 0; i < kPerSender; ++i) bus.send(update_of("mint-" + std::to_string(t), i));
    });
  }
  threads.emplace_back([&bus] {
    for (int i = 0; i < 500; ++i) {
      // Destroyed at the end of each pass. Even passes join and leave the channel that a lasting
      // receiver of "mint-0" keeps alive; odd passes create and remove "mint-churn", which has no
      // other receiver.
      const PriceBus::MintReceiver passing = bus.subscribe(i % 2 == 0 ? "mint-0" : "mint-churn");
    }
  });
  for (auto& thread : threads) thread.join();

  // Just the four lasting channels may remain; a left-over "mint-churn" would make it five.
  EXPECT_EQ(bus.mint_channel_count(), static_cast<std::size_t>(kSenders));
  for (int t = 0; t < kSenders; ++t) {
    const std::string mint = "mint-" + std::to_string(t);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < kPerSender; ++i) expected.push_back(fmt::format("{}#{}", mint, i));
    expected.emplace_back("idle");
    EXPECT_EQ(drain(receivers[t], kPerSender + 1), expected) << mint;
  }
}

}  // namespace
}  // namespace quorvel::strategy
