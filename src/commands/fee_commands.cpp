#include "commands/fee_commands.hpp"

#include <optional>

#include "commands/fee_statistics.hpp"
#include "commands/handler_frame.hpp"
#include "commands/real_fees.hpp"
#include "fees/fee_estimates.hpp"
#include "fees/trading_fees.hpp"

namespace quorvel::commands {

using app::arg;

void add_fee_commands(app::Dispatcher& dispatcher) {
  dispatcher.add("get_trading_fees_config", app::command(get_fee_settings));
  dispatcher.add("save_trading_fees_config",
                 app::command(save_trading_fees_config, arg<strategy::TradingFees>("config")));
  dispatcher.add("calculate_trade_fees",
                 app::command(calculate_trade_fees, arg<double>("amountSol"), arg<double>("tokenPrice"),
                              arg<bool>("isBuy"), arg<std::optional<double>>("estimatedSlippage")));
  dispatcher.add("calculate_breakeven_price",
                 app::command(calculate_breakeven_price, arg<double>("buyPrice"), arg<double>("buyAmountSol")));
  dispatcher.add("calculate_minimum_buy_amount",
                 app::command(calculate_minimum_buy_amount, arg<double>("desiredNetSol")));
  dispatcher.add("get_dynamic_fees", app::command(get_dynamic_fees));
  dispatcher.add("get_fee_debug_stats", app::command(get_fee_debug_stats));
  dispatcher.add("reset_fee_stats", app::command(reset_fee_stats));
  dispatcher.add("get_dynamic_fee_stats", app::command(get_dynamic_fee_stats));
  dispatcher.add("test_dynamic_fee_system", app::command(test_dynamic_fee_system));
  dispatcher.add("test_dynamic_fee_api", app::command(test_dynamic_fee_api));
  dispatcher.add("get_quick_fee_stats", app::command(get_quick_fee_stats));
  dispatcher.add("get_real_fees_breakdown", app::command(compute_real_fees_summary));
}

}  // namespace quorvel::commands
