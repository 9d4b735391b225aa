#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::wallet {

// What the simulation answers report without a balance manager or its
// snapshot: a fixed figure, not the stored starting balance.
inline constexpr double kSimulationDefaultSol = 10.0;

// The stored configuration's trading_mode text as stored; none without a
// row or when the read fails.
runtime::Task<std::optional<std::string>> stored_trading_mode(const database::DatabasePool& pool);

// The SOL of a balance object's "total_lamports" (an integer 0..2^64-1);
// "Invalid RPC response: missing total_lamports" otherwise.
runtime::Result<double> rpc_balance_sol(const nlohmann::json& rpc_balance);

}  // namespace quorvel::wallet
