#pragma once

#include "runtime/result.hpp"

namespace quorvel::app {

// Keeps the process's memory (passwords and keys while a wallet is unlocked)
// out of core dumps and away from other processes of the same user: the
// process is made not dumpable and its core file limit 0.
runtime::Status forbid_core_dumps();

}  // namespace quorvel::app
