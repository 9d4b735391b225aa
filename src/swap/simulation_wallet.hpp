#pragma once

#include <optional>
#include <string>

namespace quorvel::swap {

// The wallet that simulated swaps are quoted and built for
// (config::kSimulationUserPublicKeySetting, trimmed); none when unset or
// not an account address.
std::optional<std::string> simulation_wallet_address();

}  // namespace quorvel::swap
