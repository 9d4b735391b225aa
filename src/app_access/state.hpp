#pragma once

#include <atomic>
#include <cstdint>

#include "utils/cells.hpp"

namespace quorvel::app_access {

// Switches set by the dispatcher's commands; sequentially consistent stores.
extern std::atomic<bool> STRATEGY_ENABLED;
extern std::atomic<bool> DASHBOARD_ACTIVE;

// When the application object was first published (milliseconds, synchronised
// clock): the start of the application's uptime. Set by the first publication.
extern utils::OnceCell<std::int64_t> APP_INIT_TIME;

}  // namespace quorvel::app_access
