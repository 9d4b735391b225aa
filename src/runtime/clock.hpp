#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/task.hpp"

namespace boost::asio {
class execution_context;
}

namespace quorvel::runtime {

// The monotonic time behind every sleep, interval and time-out of the
// runtime, and the one to measure elapsed time with. It follows the steady
// clock unless a ManualClock holds it still.
struct Clock {
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;
  static time_point now();
};

// Calendar time in milliseconds since the Unix epoch: the system clock unless
// a ManualWallClock sets it. Everything in src/ that needs "now" as a date
// reads it here, so a test can name the exact instant.
struct WallClock {
  static std::int64_t now_ms();
};

// For tests: while one lives, WallClock::now_ms() answers the instant it was
// given, moved only by set(), advance() or a ManualClock's advance().
class ManualWallClock {
 public:
  explicit ManualWallClock(std::int64_t now_ms);
  ~ManualWallClock();
  ManualWallClock(const ManualWallClock&) = delete;
  ManualWallClock& operator=(const ManualWallClock&) = delete;

  void set(std::int64_t now_ms);
  void advance(std::chrono::milliseconds by);
};

// For tests: while one lives, Clock stands still and moves only by advance(),
// so loops that wait 30 s or 300 s run instantly and always the same way.
// Create it before the tasks that sleep. A typical test:
//
//   ManualClock clock;  ScopedRuntime rt;     // destroyed in reverse order
//   spawn(loop());                            // sleeps 30 s between passes
//   clock.wait_for_sleepers(1);               // the loop is parked in its sleep
//   clock.advance(30s);                       // its sleep is over
//   ... await what the pass produced (channel, block_on) ...
//
// advance() only wakes the sleeps that have fallen due; the woken tasks run
// afterwards on the runtime's threads, so a test waits for their effect.
class ManualClock {
 public:
  ManualClock();
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // Moves a live ManualWallClock by the same amount, so both timelines agree.
  void advance(Clock::duration by);
  // Tasks parked in a sleep, interval or time-out at this moment.
  std::size_t sleepers() const;
  // How far the earliest deadline of a parked task lies ahead; none while no
  // task sleeps. Lets a test move time on by exactly the wait it expects.
  std::optional<Clock::duration> next_deadline_in() const;
  // Blocks until at least `count` tasks sleep; false when `real_limit` of
  // real time passes first.
  bool wait_for_sleepers(std::size_t count,
                         std::chrono::milliseconds real_limit = std::chrono::seconds(10)) const;
};

namespace detail {
bool clock_is_manual();
// A sleep on the manual timeline; returns at once when `deadline` has come.
Task<void> manual_sleep_until(Clock::time_point deadline);
// Called by a stopping runtime once its threads are gone, with its context:
// sleeps of tasks it did not own (detached children) would otherwise be
// woken later onto its freed executors.
void abandon_manual_sleepers(const boost::asio::execution_context& context);
}  // namespace detail

}  // namespace quorvel::runtime
