#pragma once

#include <string>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::commands {

// Deletes every trade of every mode; once the delete has succeeded the fee
// lookup counters go back to zero and the trade, statistics, balance and
// analytics events go out (a second time from the pool's own follow-up, so
// a view may see each twice). Token data stays.
runtime::Task<runtime::Status> clear_trades();

// Lists the stored open and partial trades in the log, starts a sell engine
// for each that has none (once the trading system runs) and has the balance
// manager recalculate. Answers how many trades it found.
runtime::Task<runtime::Result<std::string>> reload_trades_from_database();

}  // namespace quorvel::commands
