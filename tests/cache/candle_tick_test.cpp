/*
 * Follows trades into one-second candles and out again as candle-closed events. CandleManager
 * keeps a tracker per mint; record_trade() fills the running candle, and a trade in a later second
 * closes the one before it. candle_tick() emits what has closed or come due at the time it is
 * given, and candle_tick_loop() repeats that each second. init_candle_manager() stores the manager
 * for the process and starts the loop, once only.
 */
#include "cache/candle_tick.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/recording_emitter.hpp"

namespace quorvel::cache {
namespace {

using ::testing::ElementsAre;

// A whole number of seconds, so offsets from 0 to 999 fall into the first candle and 1000 opens
// the second.
constexpr std::int64_t kStart = 1'700'000'000'000;

class CandleTick : public ::testing::Test {
 protected:
  // Declared before the runtime, so it is built first and destroyed last; tasks of the runtime
  // that sleep on it never outlive it.
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
};

TEST(CandleClosedPayload, SortedKeysWithNullsForAbsentValues) {
  TokenCandleClosed closed;
  closed.mint = "Mint1111";
  closed.closed.candle.timestamp = kStart;
  EXPECT_EQ(candle_closed_payload(closed).dump(),
            R"({"comprehensive_score":null,"mint":"Mint1111","rsi_value":null,"timestamp":1700000000000})");
  closed.closed.candle.comprehensive_score = 55.5;
  closed.closed.candle.rsi_value = 100.0;
  EXPECT_EQ(candle_closed_payload(closed).dump(),
            R"({"comprehensive_score":55.5,"mint":"Mint1111","rsi_value":100.0,"timestamp":1700000000000})");
}

TEST_F(CandleTick, EmitsOneEventPerClosedCandleOncePeriodsEnd) {
  CandleManager manager(0);
  quorvel::testing::RecordingEmitter sink;
  runtime::block_on(manager.record_trade("A", {1.0, 1.0, kStart + 100, 10.0}));
  runtime::block_on(manager.record_trade("B", {2.0, 1.0, kStart + 200, 20.0}));
  runtime::block_on(manager.record_trade("A", {1.5, 1.0, kStart + 1'100, 11.0}));
  // At offset 999 the first second has not ended, so nothing is due by time alone.
  runtime::block_on(candle_tick(manager, sink, kStart + 999));
  // A's first candle was closed by its second trade; B's is still running.
  ASSERT_EQ(sink.sent().size(), 1u);
  // At offset 2000 both A's second candle, from the trade at 1100, and B's first have ended, which
  // makes three events in all.
  runtime::block_on(candle_tick(manager, sink, kStart + 2'000));
  std::vector<std::string> seen;
  for (const auto& sent : sink.wait_for(3)) {
    EXPECT_EQ(sent.event, "candle-closed");
    const nlohmann::json& payload = sent.value;
    seen.push_back(payload["mint"].get<std::string>() + "@" + std::to_string(payload["timestamp"].get<std::int64_t>() - kStart));
  }
  // A@0 was sent by the earlier tick and must stay first. The order of the two mints within one
  // tick is not fixed, so only those are sorted.
  std::sort(seen.begin() + 1, seen.end());
  EXPECT_THAT(seen, ElementsAre("A@0", "A@1000", "B@0"));
}

// The stream's lanes record trades of many mints at once: each mint's
// candles hold all of its trades, whatever the others do meanwhile.
TEST_F(CandleTick, TradesRecordedAtOnceLandInTheirMintsCandles) {
  CandleManager manager(0);
  constexpr int kMints = 40;
  constexpr int kTradesPerMint = 50;
  std::vector<runtime::JoinHandle<void>> lanes;
  for (int lane = 0; lane < 8; ++lane) {
    // The lambda captures nothing: it is gone once the task is made, while parameters live on in
    // the coroutine. The manager is passed by reference, which holds because every lane is joined
    // before it goes out of scope.
    lanes.push_back(runtime::spawn([](CandleManager& m, int lane) -> runtime::Task<void> {
      // Steps of eight give each lane its own mints, lane 3 taking 3, 11, 19, 27 and 35, so one
      // mint's trades are recorded in order.
      for (int mint = lane; mint < kMints; mint += 8) {
        for (int i = 0; i < kTradesPerMint; ++i) {
          co_await m.record_trade("M" + std::to_string(mint), {1.0 + i, 0.5, kStart + i, std::nullopt});
        }
      }
    }(manager, lane)));
  }
  for (auto& lane : lanes) ASSERT_TRUE(runtime::block_on(lane.join()).ok());
  const auto closed = runtime::block_on(manager.close_due(kStart + 1'000));
  ASSERT_EQ(closed.size(), static_cast<std::size_t>(kMints));
  for (const auto& candle : closed) {
    // Fifty trades of 0.5 make 25; a trade lost between lanes would leave less.
    EXPECT_EQ(candle.closed.candle.volume, 0.5 * kTradesPerMint) << candle.mint;
    // The last trade of each mint has price 1.0 + 49, so the close is 50.
    EXPECT_EQ(candle.closed.candle.close, static_cast<double>(kTradesPerMint)) << candle.mint;
  }
  // Closing a candle does not drop the mint's tracker.
  EXPECT_EQ(runtime::block_on(manager.tracked_mints()).size(), static_cast<std::size_t>(kMints));
}

TEST_F(CandleTick, ManagerKeepsATrackerPerTradedMint) {
  CandleManager manager(5);
  runtime::block_on(manager.record_trade("A", {1.0, 1.0, kStart, std::nullopt}));
  runtime::block_on(manager.record_trade("B", {1.0, 1.0, kStart, std::nullopt}));
  auto mints = runtime::block_on(manager.tracked_mints());
  std::sort(mints.begin(), mints.end());
  EXPECT_THAT(mints, ElementsAre("A", "B"));
  EXPECT_TRUE(runtime::block_on(manager.remove_tracker("A")));
  // The result tells whether there was a tracker to remove, so a second call for the same mint
  // gives false.
  EXPECT_FALSE(runtime::block_on(manager.remove_tracker("A")));
  EXPECT_THAT(runtime::block_on(manager.tracked_mints()), ElementsAre("B"));
}

TEST_F(CandleTick, LoopTicksEverySecond) {
  auto manager = std::make_shared<CandleManager>(0);
  auto sink = std::make_shared<quorvel::testing::RecordingEmitter>();
  // The loop reads the time from here but sleeps on clock_, so a test has to move both.
  auto now = std::make_shared<std::atomic<std::int64_t>>(kStart);
  runtime::block_on(manager->record_trade("A", {1.0, 1.0, kStart + 10, std::nullopt}));
  runtime::spawn(candle_tick_loop(manager, sink, [now] { return now->load(); }));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));  // first tick done at once, nothing due yet
  EXPECT_EQ(sink->sent().size(), 0u);
  // Set before the clock moves, because the tick that wakes up reads it straight away.
  now->store(kStart + 1'000);
  clock_.advance(std::chrono::seconds(1));
  ASSERT_EQ(sink->wait_for(1).size(), 1u);
  runtime::block_on(manager->record_trade("A", {2.0, 1.0, kStart + 1'010, std::nullopt}));
  // The loop must be asleep again before the clock is advanced, or there would be no sleep for the
  // advance to end.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  now->store(kStart + 2'000);
  clock_.advance(std::chrono::seconds(1));
  EXPECT_EQ(sink->wait_for(2).size(), 2u);
}

TEST_F(CandleTick, StoringTheManagerTwiceKeepsTheFirstAndRunsOneLoop) {
  auto first = std::make_shared<CandleManager>(0);
  auto second = std::make_shared<CandleManager>(5);
  auto sink = std::make_shared<quorvel::testing::RecordingEmitter>();
  // Works only if nothing in this process has stored a manager earlier, as the first one stays.
  ASSERT_TRUE(init_candle_manager(first, sink).ok());
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  const runtime::Status again = init_candle_manager(second, sink);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Candle manager already initialized");
  ASSERT_NE(CANDLE_MANAGER.get(), nullptr);
  EXPECT_EQ(CANDLE_MANAGER.get()->get(), first.get());
  // A second loop would show up as a second sleeper; none appears within 300 ms, so the refused
  // call started nothing.
  EXPECT_FALSE(clock_.wait_for_sleepers(2, std::chrono::milliseconds(300)));
}

}  // namespace
}  // namespace quorvel::cache
