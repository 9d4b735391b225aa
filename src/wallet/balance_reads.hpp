#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "records/balance_records.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::wallet {

// One wallet's profit, loss and fee totals ("default" without an id), keys
// in byte order. "Balance service not available" when the App has none,
// "Failed to get balance stats: " and the service's text when it refuses.
runtime::Task<runtime::Result<nlohmann::json>> get_balance_stats(std::optional<std::string> wallet_id);

// The balance manager's current snapshot.
runtime::Task<runtime::Result<records::BalanceSnapshot>> get_realtime_balance();

// The SOL amount stored as the real wallet's balance row, unchecked.
runtime::Task<runtime::Status> update_wallet_sol_balance(double balance_sol);

}  // namespace quorvel::wallet
