#pragma once

#include <gtest/gtest.h>

#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace quorvel::runtime {

// A running runtime per test, on the real clock.
class RuntimeTest : public ::testing::Test {
 protected:
  ScopedRuntime runtime_;
};

// The clock is manual and the runtime stops before the clock resumes.
class ManualClockTest : public ::testing::Test {
 protected:
  ManualClock clock_;
  ScopedRuntime runtime_;
};

}  // namespace quorvel::runtime
