#pragma once

#include <optional>
#include <string>

#include "runtime/result.hpp"

namespace quorvel::swap::jupiter_ultra {

// HELIUS_RPC_URL as settings.conf holds it now (an empty value included):
// the loader's error, or none when the key is absent.
runtime::Result<std::optional<std::string>> load_helius_rpc_url();

inline constexpr const char* kHeliusRpcUrlMissing = "HELIUS_RPC_URL not configured";

}  // namespace quorvel::swap::jupiter_ultra
