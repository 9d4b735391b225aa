#pragma once

#include <functional>

namespace quorvel::testing {

// Waits (at most a minute of real time: the machine may be loaded) until `ready` holds; false when it never did.
bool eventually(const std::function<bool()>& ready);

}  // namespace quorvel::testing
