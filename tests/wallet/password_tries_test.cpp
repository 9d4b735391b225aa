/*
 * Pins the throttle on wrong password tries: the wait owed after a run of wrong ones, what resets
 * the count, and that concurrent callers take turns. The wait function is injected, so the tests
 * record or ignore the delays instead of sleeping through them.
 */
#include "wallet/password_tries.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

namespace quorvel::wallet {
namespace {

using namespace std::chrono_literals;

TEST(PasswordTries, AfterFiveWrongInARowEachTryWaitsTwiceAsLongUpToAMinute) {
  struct Case {
    std::size_t wrong;
    std::chrono::milliseconds wait;
  };
  const Case cases[] = {{0, 0ms}, {4, 0ms}, {5, 1s}, {6, 2s}, {7, 4s}, {10, 32s}, {11, 60s}, {1000, 60s}};
  for (const auto& c : cases) EXPECT_EQ(PasswordTries::wait_after(c.wrong), c.wait) << c.wrong;

  std::vector<std::chrono::milliseconds> waited;
  PasswordTries tries([&](std::chrono::milliseconds wait) { waited.push_back(wait); });
  for (std::size_t i = 1; i <= 7; ++i) EXPECT_EQ(tries.run([] { return false; }), i);
  EXPECT_EQ(tries.run([] { return std::nullopt; }), 7u) << "a try without a verdict counts for nothing";
  EXPECT_EQ(tries.run([] { return true; }), 0u);
  EXPECT_EQ(tries.run([] { return false; }), 1u);
  // The first five tries wait for nothing and make no call. The sixth waits 1s and the seventh 2s;
  // the verdictless try and the right one both find the count at 7 and wait 4s. The right one
  // resets it, so the last try adds no entry.
  EXPECT_THAT(waited, ::testing::ElementsAre(1s, 2s, 4s, 4s));
}

TEST(PasswordTries, TriesRunOneAtATime) {
  PasswordTries tries([](std::chrono::milliseconds) {});
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&] {
      for (int n = 0; n < 3; ++n) {
        tries.run([&] {
          const int now = ++running;
          most = std::max(most.load(), now);
          // Holds each try open long enough for an overlapping one to be counted.
          std::this_thread::sleep_for(20ms);
          --running;
          return true;
        });
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(most.load(), 1);
}

}  // namespace
}  // namespace quorvel::wallet
