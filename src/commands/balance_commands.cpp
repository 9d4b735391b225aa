/*
 * Ties the names of the balance commands to the functions that answer them, some in this namespace
 * and some in wallet. An entry gives the command's name, its function and, where that takes
 * parameters, the key and type of each argument. The work is done in those functions; this code
 * keeps no state. The quoted names and keys are what callers send, so changing one here breaks the
 * callers that use it.
 */
#include "commands/balance_commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "commands/balance_refresh.hpp"
#include "commands/handler_frame.hpp"
#include "commands/realtime_balance_commands.hpp"
#include "commands/unified_state.hpp"
#include "wallet/sol_balance_rpc.hpp"
#include "wallet/stored_balances.hpp"
#include "wallet/wallet_balance_sync.hpp"

namespace quorvel::commands {

using commands::arg;
namespace balance = ::quorvel::commands;

void add_balance_commands(commands::Dispatcher& dispatcher) {
  // `balance` is an alias of this same namespace, so names with and without it are looked up in
  // one place.
  dispatcher.add("get_complete_state", commands::command(balance::get_complete_state));
  dispatcher.add("get_balance_breakdown", commands::command(balance::get_balance_breakdown));
  dispatcher.add("force_balance_snapshot_refresh", commands::command(force_balance_snapshot_refresh));
  dispatcher.add("get_wallet_balance_simple", commands::command([](std::string public_key) {
                   return wallet::fetch_sol_balance_rpc(std::move(public_key));
                 }, arg<std::string>("publicKey")));
  dispatcher.add("get_current_sol_usd_price", commands::command(get_current_sol_usd_price));
  dispatcher.add("init_realtime_simulation_balance",
                 commands::command(balance::init_realtime_simulation_balance, arg<double>("initialSol")));
  dispatcher.add("initialize_real_balance_from_wallet", commands::command(wallet::initialize_real_balance_from_wallet));
  dispatcher.add("check_available_balance",
                 commands::command(balance::check_available_balance, arg<double>("requiredSol")));
  // The arguments are listed in the order of the function's parameters: the mode first, then the
  // amount.
  dispatcher.add("store_balance_for_mode", commands::command(wallet::store_initial_balance_for_mode, arg<std::string>("mode"),
                                                        arg<double>("solAmount")));
  // Unlike store_balance_for_mode, this takes no mode from the caller; get_initial_balance below
  // differs from get_balance_for_mode in the same way.
  dispatcher.add("store_initial_balance", commands::command(wallet::store_initial_balance, arg<double>("solAmount")));
  dispatcher.add("get_balance_for_mode", commands::command(wallet::get_balance_for_mode, arg<std::string>("mode")));
  dispatcher.add("get_initial_balance", commands::command(wallet::get_initial_balance));
  dispatcher.add("get_realtime_balance_stats", commands::command(balance::get_realtime_balance_stats));
  dispatcher.add("diagnostic_balance_status", commands::command(balance::diagnostic_balance_status));
  dispatcher.add("sync_balance_with_rpc", commands::command(balance::sync_balance_with_rpc, arg<double>("newBalanceSol")));
  dispatcher.add("update_realtime_balance", commands::command(balance::update_realtime_balance));
  // Read in this order: the force flag first.
  dispatcher.add("sync_wallet_balance_efficient", commands::command([](std::optional<bool> force, std::optional<std::string> key) {
                   // sync_wallet_balance takes the key before the flag, so the lambda swaps the
                   // two. Either may be absent and is then passed on as an empty optional.
                   return wallet::sync_wallet_balance(std::move(key), force);
                 }, arg<std::optional<bool>>("forceRpcFetch"), arg<std::optional<std::string>>("publicKey")));
}

}  // namespace quorvel::commands
