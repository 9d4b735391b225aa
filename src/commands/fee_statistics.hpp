#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

// Reports over the process's fee counters and fee lookups.
namespace quorvel::commands {

// The fee calculations' counters in SOL, with the Helius success rate and
// the average priority fee per calculated trade (0 before any).
nlohmann::json get_fee_debug_stats();
// The fee calculations' nine counters set back to zero.
std::string reset_fee_stats();
// The fee lookups' statistics: {api_calls, fees, performance}. Needs
// HELIUS_RPC_URL.
runtime::Result<nlohmann::json> get_dynamic_fee_stats();
// One priority-fee lookup and one combined lookup on the endpoint the fee
// client is built with, and the lookups' statistics after them. A failed
// lookup is reported inside; never an error.
runtime::Task<nlohmann::json> test_dynamic_fee_api();
// The totals of the real fees paid by the closed trades of the stored mode.
runtime::Task<runtime::Result<nlohmann::json>> get_quick_fee_stats();

}  // namespace quorvel::commands
