/*
 * Checks that the periodic cleanup loop is started at most once per starter, from one thread or
 * from several. Tests hand the starter a factory that counts how often it is asked for a loop, and
 * the loop it makes reports on a channel once it runs. Log counts then show how many calls were
 * turned away as duplicates. The last test uses the free functions, whose started state lives
 * outside the test.
 */
#include "upkeep/cleanup_starter.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"

namespace quorvel::upkeep {
namespace {

constexpr const char* kAlreadyStarted = " [PERIODIC-CLEANUP]  Already started - ignoring duplicate call";
constexpr const char* kStarting = "🕐 [PERIODIC-CLEANUP] 🚀 Starting SIMPLE cleanup system with new rules";

// A loop that reports each start on a channel and then ends.
struct CountingLoop {
  runtime::Channel<int>::Sender tx;
  // Shared by copies of this struct and by the factories taken from it, so they add to one number.
  // It is atomic because the factory may be called from several threads.
  std::shared_ptr<std::atomic<int>> made = std::make_shared<std::atomic<int>>(0);

  PeriodicCleanupStarter::Loop loop() const {
    // The factory copies the sender and the counter, so it does not depend on the CountingLoop
    // that made it. The count rises when a loop is asked for, before its body has to run.
    return [tx = tx, made = made]() -> runtime::Task<void> {
      made->fetch_add(1);
      // The sender goes in as a parameter because a coroutine keeps its parameters in its own
      // frame. A capture would live in this temporary lambda, which is gone once the return
      // statement ends.
      return [](runtime::Channel<int>::Sender out) -> runtime::Task<void> {
        (void)out.send(1);
        co_return;
      }(tx);
    };
  }
};

TEST(PeriodicCleanup, StartsOneLoopHoweverOftenCalled) {
  runtime::ScopedRuntime rt;
  quorvel::testing::LogCapture log;
  auto [tx, rx] = runtime::Channel<int>::make();
  CountingLoop counting{tx};
  PeriodicCleanupStarter starter;
  EXPECT_FALSE(starter.started());
  for (int i = 0; i < 3; ++i) starter.start(counting.loop());
  EXPECT_EQ(rx.recv_blocking(), 1);
  // A count of 1 after three calls shows that a duplicate call does not even invoke the factory.
  EXPECT_EQ(counting.made->load(), 1);
  EXPECT_TRUE(starter.started());
  EXPECT_EQ(log.count(kStarting), 1u);
  EXPECT_EQ(log.count(kAlreadyStarted), 2u);
}

TEST(PeriodicCleanup, ConcurrentStartsStartOnce) {
  runtime::ScopedRuntime rt;
  quorvel::testing::LogCapture log;
  auto [tx, rx] = runtime::Channel<int>::make();
  CountingLoop counting{tx};
  PeriodicCleanupStarter starter;
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) callers.emplace_back([&] { starter.start(counting.loop()); });
  // Joining first means the eight calls are over before the counts are read: one caller wins and
  // seven log a duplicate.
  for (auto& t : callers) t.join();
  EXPECT_EQ(rx.recv_blocking(), 1);
  EXPECT_EQ(counting.made->load(), 1);
  EXPECT_EQ(log.count(kAlreadyStarted), 7u);
}

TEST(PeriodicCleanup, WithoutRuntimeTheFailureIsOnlyLogged) {
  quorvel::testing::LogCapture log;
  auto [tx, rx] = runtime::Channel<int>::make();
  CountingLoop counting{tx};
  PeriodicCleanupStarter starter;
  starter.start(counting.loop());
  EXPECT_TRUE(log.contains("Failed to register periodic cleanup task: the runtime is not running"));
  // The started flag stays set although registration failed, so the next call is turned away as a
  // duplicate and does not try again.
  EXPECT_TRUE(starter.started());
  starter.start(counting.loop());
  EXPECT_EQ(log.count(kAlreadyStarted), 1u);
}

TEST(PeriodicCleanup, StatusBeforeAndAfterTheStart) {
  runtime::ScopedRuntime rt;
  auto [tx, rx] = runtime::Channel<int>::make();
  CountingLoop counting{tx};
  PeriodicCleanupStarter starter;
  const std::string description =
      "SIMPLE cleanup with 2 rules: (1) tokens below -50% older than 2min, (2) tokens inactive for 1min+ older "
      "than 2min. Runs every 60 seconds after 60 seconds startup delay.";
  // The delimiter j is needed because the text holds a closing parenthesis followed by a quote,
  // after "mandatory", which would end a plain raw string.
  const std::string rules =
      R"j("rules":{"global_rule":"app_running > 2min (mandatory)",)j"
      R"j("simple_rule_1":"price_change < -50% AND token_age > 2min",)j"
      R"j("simple_rule_2":"no_transactions > 1min AND token_age > 2min"},"startup_delay_seconds":60})j";
  EXPECT_EQ(starter.status().dump(), R"({"description":")" + description +
                                         R"(","interval_seconds":60,"periodic_cleanup_started":false,)" + rules);
  starter.start(counting.loop());
  EXPECT_EQ(starter.status().dump(), R"({"description":")" + description +
                                         R"(","interval_seconds":60,"periodic_cleanup_started":true,)" + rules);
}

TEST(PeriodicCleanup, AutomaticCleanupCommandAlwaysAnswersTheSameText) {
  runtime::ScopedRuntime rt;
  auto [tx, rx] = runtime::Channel<int>::make();
  CountingLoop counting{tx};
  const char* text = "Aggressive periodic cleanup system started - runs every 60 seconds after 60s delay";
  EXPECT_EQ(start_automatic_cleanup(counting.loop()), text);
  // The answer does not tell whether this call started a loop: a repeated call returns the same
  // text.
  EXPECT_EQ(start_automatic_cleanup(counting.loop()), text);
  EXPECT_TRUE(periodic_cleanup_status()["periodic_cleanup_started"].get<bool>());
}

}  // namespace
}  // namespace quorvel::upkeep
