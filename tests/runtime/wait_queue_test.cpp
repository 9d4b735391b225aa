#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "runtime/spawn.hpp"
#include "runtime/wait_queue.hpp"
#include "support/eventually.hpp"

namespace quorvel::runtime {
namespace {

struct Parked {
  std::mutex mutex;
  detail::WaitQueue queue;
  bool resumed = false;  // under the mutex
};

Task<void> park_on(Parked& parked) {
  std::unique_lock lock(parked.mutex);
  const bool woken = co_await parked.queue.wait(lock);
  parked.resumed = true;
  if (!woken) detail::throw_cancelled();
}

bool is_parked(Parked& parked) {
  std::lock_guard lock(parked.mutex);
  return !parked.queue.empty();
}

// A wake taken by a thread outside the runtime reaches the task only when
// the waker lets it go, after the mutex; a cancellation that comes between
// does not resume the task a second time.
TEST_F(RuntimeTest, ADeferredWakeIsDeliveredWhenItsWakerLetsItGo) {
  struct Case {
    const char* name;
    bool abort_before_delivery;
    const char* error;  // nullptr: the task ends well
  };
  const Case cases[] = {
      {"woken", false, nullptr},
      {"cancelled while its wake waits", true, "task was cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parked parked;
    auto task = spawn(park_on(parked));
    ASSERT_TRUE(quorvel::testing::eventually([&] { return is_parked(parked); }));
    {
      detail::WaitQueue::Deferred woken;
      {
        std::lock_guard lock(parked.mutex);
        parked.queue.wake_one(woken);
      }
      if (c.abort_before_delivery) task.abort();
      // Time for a wake delivered early to have run.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::lock_guard lock(parked.mutex);
      EXPECT_FALSE(parked.resumed);
      EXPECT_TRUE(parked.queue.empty());
    }
    const auto ended = block_on(task.join());
    if (c.error) {
      EXPECT_EQ(ended.error(), c.error);
    } else {
      EXPECT_TRUE(ended.ok());
    }
    EXPECT_TRUE(parked.resumed);
  }
}

}  // namespace
}  // namespace quorvel::runtime
