#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "runtime/clock.hpp"
#include "runtime/spawn.hpp"

namespace quorvel::testing {

// Moves a manual clock on in `step`s while anything sleeps, until `done`
// holds, `manual_limit` of manual time has passed or `real_limit` of real
// time has. Gives the manual time it took. The real limit keeps a loaded
// machine from failing the test: while a task works (a database call) other
// sleepers keep the clock moving, and a manual limit alone would run out
// before the task is done.
inline runtime::Clock::duration drive_until(runtime::ManualClock& clock, const std::function<bool()>& done,
                                            runtime::Clock::duration manual_limit = runtime::Clock::duration::max(),
                                            runtime::Clock::duration step = std::chrono::milliseconds(10),
                                            std::chrono::steady_clock::duration real_limit = std::chrono::seconds(60)) {
  const auto start = runtime::Clock::now();
  const auto give_up = std::chrono::steady_clock::now() + real_limit;
  while (!done() && runtime::Clock::now() - start < manual_limit && std::chrono::steady_clock::now() < give_up) {
    if (clock.sleepers() > 0) {
      clock.advance(step);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return runtime::Clock::now() - start;
}

// The same until the task ends.
template <class T>
runtime::Clock::duration drive_to_end(runtime::ManualClock& clock, const runtime::JoinHandle<T>& task,
                                      runtime::Clock::duration step = std::chrono::milliseconds(10),
                                      std::chrono::steady_clock::duration real_limit = std::chrono::seconds(60)) {
  return drive_until(clock, [&] { return task.is_finished(); }, runtime::Clock::duration::max(), step, real_limit);
}

}  // namespace quorvel::testing
