#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

// The trading-configuration screen's reads and its strategy saves. Each
// answers "App not initialized" before the pool exists.
namespace quorvel::commands {

// {active_strategy, global_config, strategy_configs}; what is not stored is
// answered from the defaults and stored ("rsi" when no strategy is active).
runtime::Task<runtime::Result<nlohmann::json>> get_trading_configuration();
// The stored row of exactly that name: {custom_params, entry_threshold}.
runtime::Task<runtime::Result<nlohmann::json>> get_strategy_config(std::string name);
// Any name is stored; the engines see it at the configuration cache's next
// reload.
runtime::Task<runtime::Status> update_strategy_config(std::string name, nlohmann::json config);
// Stores the name of a stored strategy as active, then has the running
// trading system reload its configuration. The name stays stored when the
// reload cannot be made.
runtime::Task<runtime::Status> set_active_strategy(std::string name);

}  // namespace quorvel::commands
