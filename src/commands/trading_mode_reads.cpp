/*
 * Answers two questions from the stored configuration: how trading is set up, and which strategies
 * exist. Both reads fetch the shared pool, query it and reshape the result, and a failed query
 * comes back as an error with a prefix naming the step.
 */
#include "commands/trading_mode_reads.hpp"

#include "app_access/shared_access.hpp"
#include "database/pool/database_pool.hpp"

namespace quorvel::commands {

runtime::Task<runtime::Result<nlohmann::json>> get_trading_mode_info() {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Error{"App not initialized"};
  runtime::Result<config::TradingConfiguration> loaded = co_await pool->load_trading_configuration();
  if (!loaded.ok()) co_return runtime::Error{"Failed to get trading configuration: " + loaded.error()};
  // This refers into `loaded`, which has to stay alive until the JSON has been built.
  const config::GlobalTradingConfig& config = loaded->global_config;
  // The match is exact, so "Real" or an empty mode counts as not real. The one flag feeds both
  // is_real_trading and requires_private_key, which therefore agree.
  const bool real = config.trading_mode == "real";
  co_return nlohmann::json{{"execution_mode", config.execution_mode},
                           {"is_real_trading", real},
                           {"max_concurrent_trades", config.max_concurrent_trades},
                           {"max_total_sol_at_risk", config.max_total_sol_at_risk},
                           {"priority_fee_sol", config.priority_fee_sol},
                           {"requires_private_key", real},
                           {"slippage_percentage", config.slippage_percentage},
                           {"trading_enabled", config.trading_enabled},
                           {"trading_mode", config.trading_mode}};
}

runtime::Task<runtime::Result<std::vector<std::string>>> list_available_strategies() {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Error{"App not initialized"};
  runtime::Result<database::StrategyConfigList> stored = co_await pool->get_all_strategy_configs();
  if (!stored.ok()) co_return runtime::Error{"Failed to get strategies: " + stored.error()};
  std::vector<std::string> names;
  names.reserve(stored->size());
  // The names keep the order of the stored list. Nothing is sorted here, so the ascending order
  // promised to callers rests on the pool's list.
  for (const auto& [name, parameters] : stored.value()) names.push_back(name);
  co_return names;
}

}  // namespace quorvel::commands
