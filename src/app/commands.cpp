/*
 * Fills one dispatcher with the program's commands by passing it to each group's add function in
 * turn. The dispatcher is only borrowed, while the optimizer state is shared between two of the
 * groups. A new command group becomes reachable through this dispatcher once its add function is
 * called here.
 */
#include "app/commands.hpp"

#include "app/inline_commands.hpp"
#include "commands/backtest_commands.hpp"
#include "commands/balance_commands.hpp"
#include "commands/chart_commands.hpp"
#include "commands/fee_commands.hpp"
#include "commands/pnl_statistics.hpp"
#include "commands/radar_commands.hpp"
#include "commands/real_trading_commands.hpp"
#include "commands/setup_commands.hpp"
#include "commands/startup_maintenance_commands.hpp"
#include "commands/telegram_commands.hpp"
#include "commands/token_panel_commands.hpp"
#include "commands/token_queries.hpp"
#include "commands/trade_account_commands.hpp"
#include "commands/trade_list_commands.hpp"
#include "commands/trading_config_commands.hpp"
#include "commands/unified_cleanup_command.hpp"
#include "commands/wallet_commands.hpp"

namespace quorvel::app {

void register_commands(commands::Dispatcher& dispatcher, std::shared_ptr<backtesting::OptimizerState> optimizer) {
  add_inline_commands(dispatcher);
  commands::add_setup_commands(dispatcher);
  commands::add_wallet_commands(dispatcher);
  commands::add_balance_commands(dispatcher);
  commands::add_trade_list_commands(dispatcher);
  commands::add_pnl_statistics_commands(dispatcher);
  commands::add_token_query_commands(dispatcher);
  commands::add_chart_commands(dispatcher);
  commands::add_radar_commands(dispatcher);
  commands::add_real_trading_commands(dispatcher);
  commands::add_telegram_commands(dispatcher);
  commands::add_trading_config_commands(dispatcher);
  commands::add_fee_commands(dispatcher);
  commands::add_startup_maintenance_commands(dispatcher);
  commands::add_unified_cleanup_command(dispatcher);
  commands::add_trade_account_commands(dispatcher);
  // The token panel gets a copy of the pointer and the backtest commands take the original, so
  // both work on the same OptimizerState. The move has to stay in the last use: moved any earlier,
  // the pointer would reach the later group as null.
  commands::add_token_panel_commands(dispatcher, optimizer);
  commands::add_backtest_commands(dispatcher, std::move(optimizer));
}

}  // namespace quorvel::app
