#pragma once

#include <chrono>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "wallet/secret_text.hpp"
#include "wallet/sol_balance_rpc.hpp"

namespace quorvel::wallet {

// Opens the stored key with the password and caches the private key, then
// the public key, for the session; reads the wallet's SOL balance from the
// providers (`rpc_timeout` each). In real trading mode a balance above 0
// becomes the stored initial real balance, the balance manager recalculates
// on it and "balance-initialized" (source "rpc_after_unlock") goes out.
// Answers {needs_unlock false, public_key, success true, wallet_info: the
// balance object, or {configured false, mode "UNKNOWN", sol_balance 0,
// total_lamports 0} when the read failed}. Only the key can fail the unlock:
// "Failed to decrypt wallet: " or "Failed to extract public key: " and the
// reason; nothing is cached then.
runtime::Task<runtime::Result<nlohmann::json>> unlock_trading_wallet(
    wallet::SecretText password, std::chrono::milliseconds rpc_timeout = kSolBalanceRpcTimeout);

}  // namespace quorvel::wallet
