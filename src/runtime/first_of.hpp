#pragma once

#include <cstddef>
#include <vector>

#include "runtime/task.hpp"

namespace quorvel::runtime {

// Runs the waits side by side on this task's strand and answers the index of
// the first to end; the others are cancelled at their current await and have
// unwound when it returns. Meant for waits that consume nothing (a ready
// check, a sleep), so that a cancelled one loses nothing. An exception that
// ends the first wait, cancellation of this task included, is rethrown.
Task<std::size_t> first_of(std::vector<Task<void>> waits);

}  // namespace quorvel::runtime
