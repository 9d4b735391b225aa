#pragma once

#include <optional>
#include <string>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

// The starting balance of each trading mode, stored as config rows
// ("initial_balance_simulation", "initial_balance_real") in shortest decimal
// text. Mode names are exact: only "simulation" and "real". Every operation
// answers "App not initialized" before the pool exists, ahead of any other
// check.
namespace quorvel::wallet {

// Amounts are not checked: 0 and negative ones are stored as they are.
runtime::Task<runtime::Status> store_initial_balance_for_mode(std::string mode, double balance_sol);
// 10 when the simulation row is missing or unreadable, none for real.
runtime::Task<runtime::Result<std::optional<double>>> get_balance_for_mode(std::string mode);

// The row of the stored trading mode ("real" exactly, else simulation).
runtime::Task<runtime::Status> store_initial_balance(double balance_sol);
runtime::Task<runtime::Result<std::optional<double>>> get_initial_balance();

// The unlocked wallet's balance on chain, read by the pool's read worker
// (later reads wait behind it); 0 while the wallet is locked or the read
// fails.
runtime::Task<runtime::Result<double>> get_current_wallet_balance();

// The chain's balance stored as the real mode's starting balance. Nothing is
// stored while the wallet is locked or when the chain cannot be read.
runtime::Task<runtime::Result<double>> initialize_real_balance_from_wallet();

}  // namespace quorvel::wallet
