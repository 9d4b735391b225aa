#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

// Reads of the stored trading configuration; each answers "App not
// initialized" before the pool exists.
namespace quorvel::commands {

// The trading mode and the settings that go with it; real trading only for
// the mode "real", exactly.
runtime::Task<runtime::Result<nlohmann::json>> get_trading_mode_info();

// The names of the stored strategy configurations, ascending; none stored
// gives none (the built-in set is not consulted).
runtime::Task<runtime::Result<std::vector<std::string>>> list_available_strategies();

}  // namespace quorvel::commands
