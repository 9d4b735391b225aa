/*
 * Puts finished and still running tasks into an orphan tracker's map and checks which entries a
 * cleanup pass removes or aborts, when it does so and what it logs. The map is read back through
 * the tracker's own lock, and copied handles are joined to see how a task ended. Time is a manual
 * clock: a test waits until the pass or loop sleeps on it, then advances it up to a limit and over
 * it.
 */
#include "trading/sell/orphan_tracker.hpp"

#include <chrono>
#include <functional>
#include <stdexcept>

#include <gmock/gmock.h>

#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"

namespace quorvel::trading {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOrphanTarget = "WARN  quorvel_v2_lib::core::orphan_tracker] ";

runtime::Task<void> finishes() { co_return; }
// The co_return is never reached, but it makes this a coroutine: without it the throw would leave
// the call itself instead of ending the spawned task with an error.
runtime::Task<void> fails() {
  throw std::runtime_error("boom");
  co_return;
}
runtime::Task<void> waits(runtime::OneShot<bool>::Receiver until) { (void)co_await until.recv(); }

// Runs `use` on the tracker's map under its lock, waiting for a pass to let go.
runtime::Task<void> under_lock(std::shared_ptr<OrphanTracker> tracker,
                               std::function<void(OrphanTracker::TaskMap&)> use) {
  auto guard = co_await tracker->tasks().lock();
  use(*guard);
}

// Tasks for the map: finished ones, and running ones that wait until the
// test lets them go (or they are aborted).
class OrphanTrackerTest : public ::testing::Test {
 protected:
  void TearDown() override { release_.clear(); }

  // Joins the task before handing out its handle, so a pass that starts later is sure to find it
  // over. The outcome is dropped, which lets a task that throws be prepared the same way.
  runtime::JoinHandle<void> finished(runtime::Task<void> task) {
    auto handle = runtime::spawn(std::move(task));
    (void)runtime::block_on(handle.join());
    return handle;
  }
  runtime::JoinHandle<void> running() {
    auto [tx, rx] = runtime::OneShot<bool>::make();
    release_.push_back(std::move(tx));
    return runtime::spawn(waits(std::move(rx)));
  }
  // Blocks the test's thread until the lock is free, so a test that holds the lock itself has to
  // reset its guard before it calls this or anything built on it, such as entries().
  void on_map(const std::shared_ptr<OrphanTracker>& tracker, std::function<void(OrphanTracker::TaskMap&)> use) {
    runtime::block_on(under_lock(tracker, std::move(use)));
  }
  void add(const std::string& name, runtime::JoinHandle<void> task) {
    on_map(tracker_, [&](OrphanTracker::TaskMap& map) { map.emplace(name, std::move(task)); });
  }
  // A copied handle still refers to the same task, so a test can join it after a pass has emptied
  // the map.
  OrphanTracker::TaskMap copy(const std::shared_ptr<OrphanTracker>& tracker) {
    OrphanTracker::TaskMap out;
    on_map(tracker, [&](OrphanTracker::TaskMap& map) { out = map; });
    return out;
  }
  std::size_t entries() { return copy(tracker_).size(); }
  void add_running(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) add("engine-" + std::to_string(i), running());
  }
  std::string join_text(runtime::JoinHandle<void> task) {
    const runtime::Status outcome = runtime::block_on(task.join());
    return outcome.ok() ? "ok" : outcome.error();
  }

  // The clock before the runtime, which must stop first.
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  quorvel::testing::LogCapture log_;
  std::shared_ptr<OrphanTracker> tracker_ = OrphanTracker::create();
  std::vector<runtime::OneShot<bool>::Sender> release_;
};

TEST_F(OrphanTrackerTest, FinishedEntriesGoAtOnceAndThenEveryMinuteQuietly) {
  add("done", finished(finishes()));
  add("failed", finished(fails()));
  add("busy", running());
  auto loop = runtime::spawn(OrphanTracker::run_cleanup_loop(tracker_));
  // Parked in its interval: the first pass is over.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  ASSERT_TRUE(quorvel::testing::eventually([&] { return entries() == 1; }));
  EXPECT_TRUE(copy(tracker_).contains("busy"));

  add("later", finished(finishes()));
  // At one nanosecond short of the minute "later" is still there beside "busy"; the last
  // nanosecond brings the second pass, which leaves one entry.
  clock_.advance(60s - 1ns);
  EXPECT_EQ(entries(), 2u);
  clock_.advance(1ns);
  ASSERT_TRUE(quorvel::testing::eventually([&] { return entries() == 1; }));
  EXPECT_EQ(log_.count("orphan_tracker"), 0u);
  loop.abort();
}

TEST_F(OrphanTrackerTest, OnlyMoreThanFiftyEntriesAreAllAbortedAndRemoved) {
  // 50 entries may stay; 51 set off the emergency.
  for (const std::size_t count : {50u, 51u}) {
    SCOPED_TRACE(count);
    log_.clear();
    add_running(count);
    const auto kept = copy(tracker_);
    runtime::block_on(tracker_->run_cleanup_pass());
    if (count == 50) {
      EXPECT_EQ(entries(), 50u);
      EXPECT_FALSE(log_.contains("Emergency"));
      on_map(tracker_, [](OrphanTracker::TaskMap& map) { map.clear(); });
      release_.clear();
      continue;
    }
    EXPECT_EQ(entries(), 0u);
    EXPECT_TRUE(log_.contains(std::string(kOrphanTarget) + "🚨 Emergency cleanup: 51 sell engines"));
    EXPECT_EQ(log_.count(std::string(kOrphanTarget) + "🛑 Emergency abort: engine-"), 51u);
    for (const auto& [name, task] : kept) EXPECT_EQ(join_text(task), "task was cancelled") << name;
  }
}

TEST_F(OrphanTrackerTest, ACleanupLockMissStillCountsAndAbortsOnlyUnfinishedTasks) {
  // 49 running and 2 finished tasks make 51. A cleanup that got the lock would bring them down to
  // 49, so the emergency comes only because the finished ones are still counted.
  add_running(49);
  const auto done = finished(finishes());
  const auto failed = finished(fails());
  add("done", done);
  add("failed", failed);
  const auto busy = copy(tracker_).at("engine-0");

  auto held = tracker_->tasks().try_lock();
  auto pass = runtime::spawn(tracker_->run_cleanup_pass());
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(100ms);
  ASSERT_TRUE(quorvel::testing::eventually([&] { return log_.contains("Cleanup lock timeout"); }));
  // The count after the missed cleanup waits for the same lock. Its own wait runs on the manual
  // clock, which stands still now, so it can't time out before this release.
  held.reset();
  ASSERT_TRUE(runtime::block_on(pass.join()).ok());

  EXPECT_TRUE(log_.contains(std::string(kOrphanTarget) + "🚨 DEADLOCK PREVENTED: Cleanup lock timeout"));
  EXPECT_TRUE(log_.contains("🚨 Emergency cleanup: 51 sell engines"));
  EXPECT_EQ(log_.count("🛑 Emergency abort: "), 51u);
  EXPECT_TRUE(log_.contains("🛑 Emergency abort: done"));
  EXPECT_TRUE(log_.contains("🛑 Emergency abort: failed"));
  EXPECT_EQ(entries(), 0u);
  EXPECT_EQ(join_text(done), "ok");
  EXPECT_EQ(join_text(failed), "task failed: boom");
  EXPECT_EQ(join_text(busy), "task was cancelled");
}

TEST_F(OrphanTrackerTest, ACountThatCannotBeReadNeverLeadsToAnEmergency) {
  add_running(51);
  auto held = tracker_->tasks().try_lock();
  auto pass = runtime::spawn(tracker_->run_cleanup_pass());
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(100ms);
  ASSERT_TRUE(quorvel::testing::eventually([&] { return log_.contains("Cleanup lock timeout"); }));
  // The pass is now in its second wait, for the count, which gives up after 50 ms and not 100.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(50ms - 1ns);
  EXPECT_FALSE(pass.is_finished());
  clock_.advance(1ns);
  ASSERT_TRUE(runtime::block_on(pass.join()).ok());
  EXPECT_TRUE(log_.contains(std::string(kOrphanTarget) + "🚨 DEADLOCK PREVENTED: Get count lock timeout"));
  EXPECT_FALSE(log_.contains("Emergency"));
  held.reset();
  EXPECT_EQ(entries(), 51u);
}

TEST_F(OrphanTrackerTest, TheHooksLetTheTaskRunOnAndSucceed) {
  auto task = running();
  // Neither hook waits for the task or aborts it: it is still running after both and ends only
  // when its sender fires.
  EXPECT_TRUE(orphan_tracker_block_on(task).ok());
  EXPECT_TRUE(runtime::block_on(register_orphan_task("periodic_cleanup", task)).ok());
  EXPECT_FALSE(task.is_finished());
  (void)release_.front().send(true);
  EXPECT_EQ(join_text(task), "ok");
}

// ORPHAN_TRACKER is process-wide and set once: this suite runs in a process
// of its own (tests/CMakeLists.txt names it).
class OrphanTrackerCellTest : public OrphanTrackerTest {};

TEST_F(OrphanTrackerCellTest, TheFirstTrackerIsKeptAndOnlyItsLoopRuns) {
  add("done", finished(finishes()));
  ASSERT_TRUE(init_orphan_tracker(tracker_).ok());
  EXPECT_EQ(*ORPHAN_TRACKER.get(), tracker_);
  // The test starts no loop of its own and moves no clock, so the entry can only go through the
  // first pass of a loop that the initialisation spawned.
  ASSERT_TRUE(quorvel::testing::eventually([&] { return entries() == 0; }));

  auto second = OrphanTracker::create();
  auto done = finished(finishes());
  on_map(second, [&](OrphanTracker::TaskMap& map) { map.emplace("done", done); });
  const runtime::Status again = init_orphan_tracker(second);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Tracker already initialized");
  EXPECT_EQ(*ORPHAN_TRACKER.get(), tracker_);

  // The next pass of the first loop, a minute on: the second tracker is untouched.
  add("later", finished(finishes()));
  // The loop has to be asleep before the clock moves, or its minute would start from the later
  // time.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(60s);
  ASSERT_TRUE(quorvel::testing::eventually([&] { return entries() == 0; }));
  EXPECT_EQ(copy(second).size(), 1u);
}

}  // namespace
}  // namespace quorvel::trading
