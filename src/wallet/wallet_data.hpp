#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::wallet {

// What stands in for a balance that could not be read: {configured false,
// mode, sol_balance 0, total_lamports 0}.
nlohmann::json fallback_wallet_balance(const char* mode);

// One wallet's row of the balance service ("default" without an id) as
// JSON. "Balance service not available" when the App has none, "Failed to
// get wallet balance: " and the service's text when it refuses.
runtime::Task<runtime::Result<nlohmann::json>> get_wallet_balance_from_service(std::optional<std::string> wallet_id);

// {is_unlocked, wallet_info}: with the session's public key, its balance on
// chain (mode "CACHED_ERROR" with zeros when that read fails); without one,
// the service's "default" row, or a locked placeholder that asks for the
// unlock. Never fails.
runtime::Task<nlohmann::json> get_wallet_data();

}  // namespace quorvel::wallet
