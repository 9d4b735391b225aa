#pragma once

#include <string>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::radar {

// Reads the radar's cached tokens (an empty cache is rebuilt there) and
// acknowledges; the list's error otherwise.
runtime::Task<runtime::Result<std::string>> subscribe_to_radar_tokens();

}  // namespace quorvel::radar
