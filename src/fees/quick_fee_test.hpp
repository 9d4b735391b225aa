#pragma once

#include <nlohmann/json.hpp>

#include "runtime/task.hpp"

namespace quorvel::fees {

// A buy of 0.00001 SOL of a fixed mint, priced with fixed fee settings (the
// estimate when the simulation fails), against the baseline of the platform
// fee plus the two transaction fees. Never fails; reads no stored settings.
runtime::Task<nlohmann::json> quick_fee_test();

}  // namespace quorvel::fees
