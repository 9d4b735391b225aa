#pragma once

#include <chrono>
#include <thread>

#include "runtime/clock.hpp"
#include "runtime/spawn.hpp"

namespace quorvel::testing {

// Moves a manual clock on in `step`s while anything sleeps, until the task
// ends or `real_limit` of real time has passed. Gives the manual time it
// took. The limit is real time: while the task works (a database call on a
// loaded machine) other sleepers keep the clock moving, and a manual limit
// would run out before the task is done.
template <class T>
runtime::Clock::duration drive_to_end(runtime::ManualClock& clock, const runtime::JoinHandle<T>& task,
                                      runtime::Clock::duration step = std::chrono::milliseconds(10),
                                      std::chrono::steady_clock::duration real_limit = std::chrono::seconds(60)) {
  const auto start = runtime::Clock::now();
  const auto give_up = std::chrono::steady_clock::now() + real_limit;
  while (!task.is_finished() && std::chrono::steady_clock::now() < give_up) {
    if (clock.sleepers() > 0) {
      clock.advance(step);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return runtime::Clock::now() - start;
}

}  // namespace quorvel::testing
