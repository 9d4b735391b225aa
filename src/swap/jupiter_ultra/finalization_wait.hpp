#pragma once

#include <cstdint>
#include <string>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "swap/jupiter_ultra/ultra_client.hpp"

namespace quorvel::swap::jupiter_ultra {

// Asks HELIUS_RPC_URL for the transaction's status every 3 s until it is
// finalized or `max_wait_secs` have passed (one attempt at least). A status
// carrying an error fails the wait at once, finalized or not. Progress lines
// go to standard output.
runtime::Task<runtime::Status> wait_for_finalized_transaction(const UltraHttpClient& client, std::string signature,
                                                     std::uint64_t max_wait_secs);

}  // namespace quorvel::swap::jupiter_ultra
