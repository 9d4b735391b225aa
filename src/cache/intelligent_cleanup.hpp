#pragma once

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"

namespace quorvel::cache {

// The intelligent cleanup is switched off: only the one-minute cleanup
// runs. Logs that, removes nothing and answers a report of zero removals.
runtime::Result<nlohmann::json> run_intelligent_cleanup();

}  // namespace quorvel::cache
