#pragma once

#include "runtime/clock.hpp"
#include "runtime/task.hpp"

namespace quorvel::runtime {

// What a late Interval does with the ticks it missed.
enum class MissedTicks {
  Burst,  // fires each missed tick at once until it is back on schedule
  Skip,   // fires once, then keeps to the next point of its own grid
};

// A periodic timer whose first tick is due when it is made; later ticks fall
// on whole multiples of the period after that.
class Interval {
 public:
  Interval(Clock::duration period, MissedTicks missed);

  // Waits for the next tick and returns the moment it was due.
  Task<Clock::time_point> tick();
  Clock::duration period() const { return period_; }
  // When the next tick falls due; tick() returns at once from then on.
  Clock::time_point next_due() const { return next_; }

 private:
  Clock::duration period_;
  MissedTicks missed_;
  Clock::time_point next_;
};

}  // namespace quorvel::runtime
