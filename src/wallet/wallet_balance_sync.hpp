#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::wallet {

// The wallet's balance in the stored trading mode, sparing the RPC
// providers: in real mode the balance manager's snapshot while it is under
// 31 s old, else the chain's balance (then handed to the manager); in
// simulation the manager's snapshot, or the fixed 10 SOL. `public_key`
// (used unchanged) stands in for the unlocked wallet's; `force_rpc_fetch`
// skips the snapshot in real mode. Progress goes to standard output.
runtime::Task<runtime::Result<nlohmann::json>> sync_wallet_balance(std::optional<std::string> public_key,
                                                          std::optional<bool> force_rpc_fetch);

}  // namespace quorvel::wallet
