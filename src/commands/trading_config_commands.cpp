/*
 * Binds command names to the handlers that read and change the trading configuration. Each entry
 * names the handler's arguments in parameter order, and those names are the keys a caller must
 * use, so renaming one breaks its callers.
 */
#include "commands/trading_config_commands.hpp"

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/config_read_commands.hpp"
#include "commands/global_config_save.hpp"
#include "commands/handler_frame.hpp"
#include "commands/macd_config.hpp"
#include "commands/strategy_config_commands.hpp"

namespace quorvel::commands {

using commands::arg;

void add_trading_config_commands(commands::Dispatcher& dispatcher) {
  // The configuration arrives as one JSON value, so its fields are not checked at this point but
  // left to the handler.
  dispatcher.add("update_global_trading_config",
                 commands::command(save_global_trading_config_checked, arg<nlohmann::json>("config")));
  dispatcher.add("get_trading_configuration", commands::command(get_trading_configuration));
  dispatcher.add("get_strategy_config", commands::command(get_strategy_config, arg<std::string>("strategyName")));
  dispatcher.add("update_strategy_config", commands::command(update_strategy_config, arg<std::string>("strategyName"),
                                                        arg<nlohmann::json>("config")));
  dispatcher.add("set_active_strategy", commands::command(set_active_strategy, arg<std::string>("strategyName")));
  // All three periods share one type, so swapping two names would still compile and would hand the
  // handler the wrong period.
  dispatcher.add("update_macd_config",
                 commands::command(update_macd_config, arg<std::uint64_t>("fastPeriod"), arg<std::uint64_t>("slowPeriod"),
                              arg<std::uint64_t>("signalPeriod")));
  dispatcher.add("get_macd_config", commands::command(get_macd_config));
  dispatcher.add("get_config", commands::command(get_config_value, arg<std::string>("key")));
  dispatcher.add("verify_trading_mode", commands::command(verify_trading_mode));
  dispatcher.add("force_radar_sync", commands::command(force_radar_sync));
}

}  // namespace quorvel::commands
