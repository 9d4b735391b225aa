#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "fixtures.hpp"
#include "runtime/mutex.hpp"
#include "runtime/rwlock.hpp"
#include "runtime/time.hpp"

namespace quorvel::runtime {
namespace {

using namespace std::chrono_literals;

// Waits in real time for a task that should end without further help.
template <class T>
bool finishes(const JoinHandle<T>& handle) {
  for (int i = 0; i < 5000 && !handle.is_finished(); ++i) std::this_thread::sleep_for(1ms);
  return handle.is_finished();
}

// One kind of bounded wait: the test thread holds the lock, a task waits for it.
struct BoundedCase {
  const char* name;
  std::function<void()> hold;
  std::function<Task<bool>(Clock::duration)> wait;  // true when obtained
  std::function<void()> release;
  std::function<bool()> free_now;  // a fresh try succeeds (and lets go again)
};

class BoundedWaitTest : public ManualClockTest {
 protected:
  AsyncMutex<> mutex_;
  AsyncRwLock<> rwlock_;
  std::optional<MutexGuard<std::monostate>> mutex_held_;
  std::optional<WriteGuard<std::monostate>> write_held_;
  std::optional<ReadGuard<std::monostate>> read_held_;

  std::vector<BoundedCase> cases() {
    return {
        {"mutex lock_for", [this] { mutex_held_ = mutex_.try_lock(); },
         [this](Clock::duration d) -> Task<bool> { auto guard = co_await mutex_.lock_for(d);
           co_return guard.has_value(); },
         [this] { mutex_held_.reset(); }, [this] { return mutex_.try_lock().has_value(); }},
        {"read_for behind a writer", [this] { write_held_ = rwlock_.try_write(); },
         [this](Clock::duration d) -> Task<bool> { auto guard = co_await rwlock_.read_for(d);
           co_return guard.has_value(); },
         [this] { write_held_.reset(); }, [this] { return rwlock_.try_write().has_value(); }},
        {"write_for behind a reader", [this] { read_held_ = rwlock_.try_read(); },
         [this](Clock::duration d) -> Task<bool> { auto guard = co_await rwlock_.write_for(d);
           co_return guard.has_value(); },
         [this] { read_held_.reset(); }, [this] { return rwlock_.try_write().has_value(); }},
    };
  }
};

TEST_F(BoundedWaitTest, AMissReturnsAtTheLimitAndLeavesNoWaiter) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    c.hold();
    auto waiting = spawn(c.wait(100ms));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(99ms);
    EXPECT_FALSE(waiting.is_finished());
    clock_.advance(1ms);
    EXPECT_FALSE(block_on(waiting.join()).value());
    c.release();
    // A waiter left in the queue would have been handed the lock.
    EXPECT_TRUE(c.free_now());
  }
}

TEST_F(BoundedWaitTest, AHitBeforeTheLimitGetsTheLockAndDropsTheTimer) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    c.hold();
    auto waiting = spawn(c.wait(1s));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    c.release();
    EXPECT_TRUE(block_on(waiting.join()).value());
    EXPECT_EQ(clock_.sleepers(), 0u);
    EXPECT_TRUE(c.free_now());  // the waiter's guard let go when it went
  }
}

Task<void> take_in_turn(AsyncMutex<std::vector<int>>* m, int id) {
  auto guard = co_await m->lock_for(1h);
  (*guard)->push_back(id);
}

TEST_F(ManualClockTest, MutexHandsOverInTheOrderOfRequest) {
  AsyncMutex<std::vector<int>> order;
  auto held = order.try_lock();
  std::vector<JoinHandle<void>> tasks;
  for (int id = 0; id < 5; ++id) {
    tasks.push_back(spawn(take_in_turn(&order, id)));
    // Each waiter is queued before its deadline is set.
    ASSERT_TRUE(clock_.wait_for_sleepers(static_cast<std::size_t>(id) + 1));
  }
  held.reset();
  for (auto& t : tasks) ASSERT_TRUE(block_on(t.join()).ok());
  EXPECT_THAT(*order.try_lock().value(), ::testing::ElementsAre(0, 1, 2, 3, 4));
}

Task<void> add_slowly(AsyncMutex<int>* counter, int times) {
  for (int i = 0; i < times; ++i) {
    auto guard = co_await counter->lock();
    const int seen = *guard;
    co_await sleep_for(0ms);  // another task would get in here without the lock
    *guard = seen + 1;
  }
}

TEST_F(RuntimeTest, MutexExcludesUnderContention) {
  AsyncMutex<int> counter(0);
  std::vector<JoinHandle<void>> tasks;
  for (int t = 0; t < 8; ++t) tasks.push_back(spawn(add_slowly(&counter, 300)));
  for (auto& t : tasks) ASSERT_TRUE(block_on(t.join()).ok());
  EXPECT_EQ(*counter.try_lock().value(), 8 * 300);
}

TEST(RwLockTry, ReadersShareAndAWriterIsAlone) {
  AsyncRwLock<int> lock(1);
  {
    auto a = lock.try_read();
    auto b = lock.try_read();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(**a + **b, 2);
    EXPECT_FALSE(lock.try_write());
  }
  auto w = lock.try_write();
  ASSERT_TRUE(w);
  **w = 5;
  EXPECT_FALSE(lock.try_read());
  EXPECT_FALSE(lock.try_write());
  w.reset();
  EXPECT_EQ(**lock.try_read(), 5);
}

Task<bool> read_within(AsyncRwLock<>* lock, Clock::duration d) { co_return (co_await lock->read_for(d)).has_value(); }
Task<bool> write_within(AsyncRwLock<>* lock, Clock::duration d) { co_return (co_await lock->write_for(d)).has_value(); }

TEST_F(ManualClockTest, AQueuedWriterHoldsBackReadersUntilItGivesUp) {
  AsyncRwLock<> lock;
  auto reading = lock.try_read();
  auto writer = spawn(write_within(&lock, 100ms));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_FALSE(lock.try_read());  // no reader overtakes the queued writer

  auto reader = spawn(read_within(&lock, 1h));
  ASSERT_TRUE(clock_.wait_for_sleepers(2));
  clock_.advance(100ms);
  EXPECT_FALSE(block_on(writer.join()).value());
  // The writer was all that held the reader back; the first reader still reads.
  ASSERT_TRUE(finishes(reader));
  EXPECT_TRUE(block_on(reader.join()).value());
}

}  // namespace
}  // namespace quorvel::runtime
