#include "strategy/price_bus.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runtime/runtime.hpp"

namespace quorvel::strategy {
namespace {

using Item = runtime::BroadcastItem<PriceBus::Message>;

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
  const Item item = co_await receiver->recv();
  if (const auto* lagged = std::get_if<runtime::Lagged>(&item)) co_return fmt::format("lagged {}", lagged->missed);
  if (std::holds_alternative<runtime::Closed>(item)) co_return std::string("closed");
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
  runtime::ScopedRuntime runtime_;
};

TEST_F(PriceBusTest, EveryReceiverGetsEveryLaterUpdateInOrder) {
  PriceBus bus;
  EXPECT_EQ(bus.send(update(0)), 0u);  // nobody listens yet
  PriceBus::Receiver first = bus.subscribe();
  PriceBus::Receiver second = bus.subscribe();
  EXPECT_EQ(bus.receiver_count(), 2u);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(bus.send(update(i)), 2u);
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
  for (const Case c : {Case{PriceBus::kCapacity, std::nullopt}, Case{PriceBus::kCapacity + 1, 1},
                       Case{PriceBus::kCapacity + 2, 2}}) {
    SCOPED_TRACE(c.sent);
    PriceBus bus;
    PriceBus::Receiver slow = bus.subscribe();
    PriceBus::Receiver keeping_up = bus.subscribe();
    for (std::size_t i = 0; i < c.sent; ++i) {
      bus.send(update(static_cast<int>(i)));
      ASSERT_EQ(receive(keeping_up), "mint-" + std::to_string(i));
    }
    const std::size_t oldest = c.sent - PriceBus::kCapacity;
    if (c.missed) {
      EXPECT_EQ(receive(slow), "lagged " + std::to_string(*c.missed));
    }
    EXPECT_EQ(receive(slow), "mint-" + std::to_string(oldest));
    EXPECT_EQ(receive(slow), "mint-" + std::to_string(oldest + 1));
  }
}

TEST_F(PriceBusTest, ReceiversSeeTheBusClosedOnceEverySenderIsGone) {
  auto bus = std::make_optional<PriceBus>();
  auto copy = std::make_optional<PriceBus>(*bus);
  PriceBus::Receiver receiver = bus->subscribe();
  bus->send(update(1));
  bus.reset();
  copy->send(update(2));
  EXPECT_EQ(receive(receiver), "mint-1");
  EXPECT_EQ(receive(receiver), "mint-2");
  copy.reset();
  EXPECT_EQ(receive(receiver), "closed");
}

}  // namespace
}  // namespace quorvel::strategy
