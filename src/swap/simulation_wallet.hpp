#pragma once

#include <optional>
#include <string>

namespace quorvel::trading {

// The wallet that simulated swaps are quoted and built for
// (modules::kSimulationUserPublicKeySetting, trimmed); none when unset or
// not an account address.
std::optional<std::string> simulation_wallet_address();

}  // namespace quorvel::trading
