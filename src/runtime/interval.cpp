#include "runtime/interval.hpp"

#include <stdexcept>

#include "runtime/time.hpp"

namespace quorvel::runtime {

Interval::Interval(Clock::duration period, MissedTicks missed)
    : period_(period), missed_(missed), next_(Clock::now()) {
  if (period_ <= Clock::duration::zero()) throw std::invalid_argument("an interval needs a positive period");
}

Task<Clock::time_point> Interval::tick() {
  const auto due = next_;
  if (Clock::now() < due) {
    co_await sleep_until(due);
  }
  if (missed_ == MissedTicks::Skip) {
    // The first point of the grid after now.
    const auto now = Clock::now();
    next_ = now + period_ - (now - due) % period_;
  } else {
    next_ = due + period_;
  }
  co_return due;
}

}  // namespace quorvel::runtime
