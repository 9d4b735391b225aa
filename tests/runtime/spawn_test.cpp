/*
 * Covers the life of a task: spawning, joining, aborting, blocking on it from outside, and moving
 * blocking work off the runtime's threads. A task's exception reaches a joiner as an error string,
 * but block_on and spawn_blocking rethrow it to their caller. The last test starts and stops the
 * runtime itself instead of using the fixture, to check what happens to parked tasks.
 */
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gmock/gmock.h>

#include "fixtures.hpp"
#include "runtime/blocking.hpp"
#include "runtime/channel.hpp"
#include "runtime/spawn.hpp"
#include "support/log_capture.hpp"

namespace quorvel::runtime {
namespace {

Task<int> answer(int value) { co_return value; }

Task<int> throw_error(std::string what) {
  throw std::runtime_error(what);
  // Never reached, but the co_return makes this function a coroutine. Without it the exception
  // would be thrown by the call itself, before spawn had a task to run.
  co_return 0;
}

// Parks until its channel yields, which never happens while `tx` lives.
Task<int> park(Channel<int>::Receiver rx) {
  auto value = co_await rx.recv();
  co_return value.value_or(-1);
}

TEST_F(RuntimeTest, JoinReportsHowTheTaskEnded) {
  auto [tx, rx] = Channel<int>::make();
  struct Case {
    const char* name;
    // A function rather than a handle, so that the task starts inside the loop, after the log
    // capture is in place. The aborted case moves `rx` away and can thus be started just once.
    std::function<JoinHandle<int>()> start;
    bool abort;
    const char* error;   // nullptr: the value 42
    const char* logged;  // nullptr: no log line
  };
  const Case cases[] = {
      {"value", [] { return spawn(answer(42)); }, false, nullptr, nullptr},
      {"exception", [] { return spawn(throw_error("boom")); }, false, "task failed: boom",
       "ERROR quorvel_v2_lib::runtime] 💥 Task failed: boom"},
      {"aborted", [&rx] { return spawn(park(std::move(rx))); }, true, "task was cancelled", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quorvel::testing::LogCapture capture;
    auto handle = c.start();
    if (c.abort) handle.abort();
    auto result = block_on(handle.join());
    EXPECT_TRUE(handle.is_finished());
    if (c.error) {
      EXPECT_EQ(result.error(), c.error);
    } else {
      EXPECT_EQ(result.value(), 42);
    }
    if (c.logged) {
      EXPECT_TRUE(capture.contains(c.logged));
    } else {
      EXPECT_EQ(capture.count("Task failed"), 0u);
    }
  }
}

TEST_F(RuntimeTest, BlockOnReturnsTheValueOrRethrows) {
  EXPECT_EQ(block_on(answer(7)), 7);
  EXPECT_THROW(
      {
        try {
          block_on(throw_error("bad"));
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "bad");
          // Rethrown so that EXPECT_THROW still sees the exception after its text has been
          // checked.
          throw;
        }
      },
      std::runtime_error);
}

Task<void> nested_block_on() { block_on(answer(1)); co_return; }

TEST_F(RuntimeTest, BlockOnRefusesARuntimeThread) {
  // The refusal is an exception thrown inside the task, so it arrives through the join with the
  // "task failed: " prefix.
  auto result = block_on(spawn(nested_block_on()).join());
  EXPECT_EQ(result.error(), "task failed: block_on called on a runtime thread");
}

TEST_F(RuntimeTest, SpawnWorksFromAPlainThread) {
  std::optional<JoinHandle<int>> handle;
  std::thread([&] { handle.emplace(spawn(answer(5))); }).join();
  EXPECT_EQ(block_on(handle->join()).value(), 5);
}

struct BlockingCase {
  const char* name;
  std::function<int()> work;
  const char* thrown;  // nullptr: returns 9
};

Task<std::string> blocking_outcome(std::function<int()> work) {
  try {
    co_return std::to_string(co_await spawn_blocking(std::move(work)));
  } catch (const std::logic_error& e) {
    co_return std::string("logic_error: ") + e.what();
  }
}

TEST_F(RuntimeTest, SpawnBlockingPropagatesValueAndException) {
  // The first case also checks where the work runs: on a runtime thread it would return -1 instead
  // of 9.
  const BlockingCase cases[] = {
      {"value", [] { return on_runtime_thread() ? -1 : 9; }, nullptr},
      {"exception", []() -> int { throw std::logic_error("no disk"); }, "logic_error: no disk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(block_on(blocking_outcome(c.work)), c.thrown ? c.thrown : "9");
  }
}

TEST_F(RuntimeTest, SpawnBlockingTakesMoveOnlyWork) {
  auto owned = std::make_unique<int>(11);
  // The closure owns a unique_ptr and cannot be copied, so a std::function could not hold it.
  auto value = block_on(spawn_blocking([p = std::move(owned)] { return *p; }));
  EXPECT_EQ(value, 11);
}

// Sets the flag when its frame is destroyed.
struct Unwound {
  std::atomic<bool>* flag;
  ~Unwound() { flag->store(true); }
};

Task<void> park_and_mark(Channel<int>::Receiver rx, std::atomic<bool>* unwound) {
  // Declared before the wait, so destroying the suspended frame runs its destructor and sets the
  // flag.
  Unwound mark{unwound};
  co_await rx.recv();
}

TEST(RuntimeLifecycle, StopCancelsParkedTasksAndRestarts) {
  std::atomic<bool> unwound{false};
  // `tx` stays alive past stop(), so the parked task cannot have ended because its channel closed.
  auto [tx, rx] = Channel<int>::make();
  start();
  spawn(park_and_mark(std::move(rx), &unwound));
  stop();
  // Read straight after stop(), which must therefore have destroyed the frame before it returned.
  EXPECT_TRUE(unwound.load());
  EXPECT_FALSE(running());
  EXPECT_THROW(spawn(answer(1)), std::logic_error);

  start();
  EXPECT_EQ(block_on(answer(3)), 3);
  stop();
}

}  // namespace
}  // namespace quorvel::runtime
