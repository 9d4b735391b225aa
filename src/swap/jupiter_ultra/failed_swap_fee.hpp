#pragma once

#include <cstdint>
#include <string>

#include "runtime/task.hpp"
#include "swap/jupiter_ultra/ultra_client.hpp"

namespace quorvel::swap::jupiter_ultra {

// What the wallet paid for its swap `signature` that landed and failed, in
// lamports: the transaction's fee as the chain has it (getTransaction at
// HELIUS_RPC_URL, asked once), else `estimated_lamports`, the fee the
// swap's order answer let expect. Both are printed with where they came from.
runtime::Task<std::uint64_t> failed_swap_fee(const UltraHttpClient& client, std::string signature,
                                             std::string wallet, std::uint64_t estimated_lamports);

}  // namespace quorvel::swap::jupiter_ultra
