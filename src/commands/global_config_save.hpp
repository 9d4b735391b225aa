#pragma once

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::commands {

// Stores the whole global trading configuration that the front end sends,
// the gate of every switch between simulation and real trading. A save that
// keeps the stored mode is stored at once. A switch is refused while any
// trade is open or partly sold; a switch to real also needs an unlocked
// wallet whose terms record ("accepted_tos_v1:" + its public key) holds
// `accepted` true, and takes the wallet's chain balance as the real starting
// balance when none above 0 is stored. Only "simulation" and "real" are
// modes. Refusals are told to the front end as "mode-switch-blocked" and
// store nothing. After the save: the configuration cache invalidated, a
// switch read back after 100 ms and told as "trading-mode-changed", the
// balance recalculated ("balance-updated") and "config-updated".
runtime::Task<runtime::Status> save_global_trading_config_checked(nlohmann::json config);

}  // namespace quorvel::commands
