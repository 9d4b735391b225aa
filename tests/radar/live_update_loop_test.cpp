#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "database/pool/global_pool.hpp"
#include "radar/live_updates.hpp"
#include "radar/radar_init_flags.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/recording_emitter.hpp"

namespace quorvel::radar {
namespace {

using namespace std::chrono_literals;

// Without a pool every pass fails with one warning, which marks the passes.
class LiveUpdateLoop : public ::testing::Test {
 protected:
  void SetUp() override { database::clear_database_pool(); }
  void TearDown() override { RADAR_INIT_IN_PROGRESS.store(false); }

  // Waits for the n-th pass; false when it never came.
  bool passes_reach(std::size_t n) const {
    return quorvel::testing::eventually([&] { return logs_.count(kPassFailed) >= n; });
  }
  // Moves the clock once the loop waits for its next tick, then waits until it waits again.
  void advance(std::chrono::seconds by) {
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(by);
  }

  static constexpr const char* kPassFailed =
      "WARN  quorvel_v2_lib::commands::radar] ❌ Process live updates error: Database pool not available";
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  ::quorvel::testing::LogCapture logs_;
};

TEST_F(LiveUpdateLoop, PassesAtOnceThenOnATenSecondGridThatSkipsMissedPoints) {
  auto loop = runtime::spawn(radar_live_update_loop(std::make_shared<::quorvel::testing::RecordingEmitter>()));
  ASSERT_TRUE(passes_reach(1)) << "the first pass runs at once";
  advance(9s);
  advance(1s);
  ASSERT_TRUE(passes_reach(2));

  // While the radar initialises the ticks pass without a pass.
  RADAR_INIT_IN_PROGRESS.store(true);
  advance(10s);
  advance(10s);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(logs_.count(kPassFailed), 2u);
  RADAR_INIT_IN_PROGRESS.store(false);
  advance(10s);
  ASSERT_TRUE(passes_reach(3));

  // At 40 s; moved to 65 s, it fires once at once, then at 70 s.
  advance(25s);
  ASSERT_TRUE(passes_reach(4));
  advance(4s);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(logs_.count(kPassFailed), 4u) << "no catch-up burst";
  advance(1s);
  ASSERT_TRUE(passes_reach(5));
  loop.abort();
}

}  // namespace
}  // namespace quorvel::radar
