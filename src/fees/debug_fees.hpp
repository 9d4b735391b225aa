#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "runtime/task.hpp"

namespace quorvel::fees {

// A buy of `amount_sol` priced three ways side by side: by the swap
// simulation, by the fallback estimate and by hand, with fixed fee settings
// and the fee look-ups' statistics. A failed simulation leaves its member
// null; the report itself never fails and stores nothing.
runtime::Task<nlohmann::json> debug_fee_calculations(std::string mint, double amount_sol, double token_price);

}  // namespace quorvel::fees
