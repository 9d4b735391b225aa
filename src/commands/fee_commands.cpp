/*
 * Fills the dispatcher with the fee commands, tying each name the page calls to a function and to
 * the keys and types of its arguments. The calculations live in the fees namespace, most reports
 * in this one. Run it once per dispatcher: a name already in the table makes add throw.
 */
#include "commands/fee_commands.hpp"

#include <optional>

#include "commands/fee_statistics.hpp"
#include "commands/handler_frame.hpp"
#include "commands/real_fees.hpp"
#include "fees/fee_estimates.hpp"
#include "fees/trading_fees.hpp"

namespace quorvel::commands {

using commands::arg;

void add_fee_commands(commands::Dispatcher& dispatcher) {
  dispatcher.add("get_trading_fees_config", commands::command(fees::get_fee_settings));
  dispatcher.add("save_trading_fees_config",
                 commands::command(fees::save_trading_fees_config, arg<config::TradingFees>("config")));
  // Of the four arguments only estimatedSlippage is read as an optional.
  dispatcher.add("calculate_trade_fees",
                 commands::command(fees::calculate_trade_fees, arg<double>("amountSol"), arg<double>("tokenPrice"),
                              arg<bool>("isBuy"), arg<std::optional<double>>("estimatedSlippage")));
  dispatcher.add("calculate_breakeven_price",
                 commands::command(fees::calculate_breakeven_price, arg<double>("buyPrice"), arg<double>("buyAmountSol")));
  dispatcher.add("calculate_minimum_buy_amount",
                 commands::command(fees::calculate_minimum_buy_amount, arg<double>("desiredNetSol")));
  dispatcher.add("get_dynamic_fees", commands::command(fees::get_dynamic_fees));
  dispatcher.add("get_fee_debug_stats", commands::command(get_fee_debug_stats));
  // Clears the counters that get_fee_debug_stats reports, through the same FEE_STATS object.
  dispatcher.add("reset_fee_stats", commands::command(reset_fee_stats));
  dispatcher.add("get_dynamic_fee_stats", commands::command(get_dynamic_fee_stats));
  dispatcher.add("test_dynamic_fee_system", commands::command(fees::test_dynamic_fee_system));
  dispatcher.add("test_dynamic_fee_api", commands::command(test_dynamic_fee_api));
  dispatcher.add("get_quick_fee_stats", commands::command(get_quick_fee_stats));
  // Registered directly here, while get_quick_fee_stats condenses the result of the same function.
  dispatcher.add("get_real_fees_breakdown", commands::command(compute_real_fees_summary));
}

}  // namespace quorvel::commands
