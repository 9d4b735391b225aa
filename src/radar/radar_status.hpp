#pragma once

#include <nlohmann/json.hpp>

#include "runtime/task.hpp"

namespace quorvel::radar {

// {cache, database, system, timestamp}: the token cache's statistics, the
// trade statistics once the process's pool exists ({connected: false, error}
// before), and the cache implementation's name. Never an error.
runtime::Task<nlohmann::json> get_radar_system_status();

}  // namespace quorvel::radar
