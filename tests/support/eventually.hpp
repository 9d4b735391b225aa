#pragma once

#include <functional>

namespace quorvel::testing {

// Waits (at most 10 s of real time) until `ready` holds; false when it never did.
bool eventually(const std::function<bool()>& ready);

}  // namespace quorvel::testing
