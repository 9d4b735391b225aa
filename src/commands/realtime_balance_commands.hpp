#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/balance_records.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

// The commands over the balance service and the real-time balance manager.
// Without a registered manager each manager command fails with "Realtime
// balance manager not available".
namespace quorvel::commands {

// The open trades of a fresh snapshot.
runtime::Task<runtime::Result<std::vector<records::OpenTradeDetail>>> get_balance_breakdown();
// Whether a fresh snapshot has at least `required_sol` free; NaN on either
// side is false.
runtime::Task<runtime::Result<bool>> check_available_balance(double required_sol);
// The simulation wallet ("default_wallet") reset to `initial_sol`, then a
// recalculation by the manager when one is running.
runtime::Task<runtime::Result<std::string>> init_realtime_simulation_balance(double initial_sol);
// The balance service's fee statistics of the wallet "default", where it
// records its fees.
runtime::Task<runtime::Result<records::BalanceStats>> get_realtime_balance_stats();
// Which balance components answer and what they hold; never fails.
runtime::Task<nlohmann::json> diagnostic_balance_status();
// A recalculation, stored and announced, for a chain balance (used only in
// the reason text) or by hand.
runtime::Task<runtime::Result<records::BalanceSnapshot>> sync_balance_with_rpc(double new_balance_sol);
runtime::Task<runtime::Result<records::BalanceSnapshot>> update_realtime_balance();

}  // namespace quorvel::commands
