#pragma once

#include <chrono>
#include <thread>

#include "runtime/clock.hpp"
#include "runtime/spawn.hpp"

namespace quorvel::testing {

// Moves a manual clock on in `step`s while the task sleeps, until it ends or
// `limit` of manual time has passed. Gives the manual time it took.
template <class T>
runtime::Clock::duration drive_to_end(runtime::ManualClock& clock, const runtime::JoinHandle<T>& task,
                                      runtime::Clock::duration step = std::chrono::milliseconds(10),
                                      runtime::Clock::duration limit = std::chrono::minutes(10)) {
  const auto start = runtime::Clock::now();
  while (!task.is_finished() && runtime::Clock::now() - start < limit) {
    if (clock.sleepers() > 0) {
      clock.advance(step);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return runtime::Clock::now() - start;
}

}  // namespace quorvel::testing
