#include "commands/strategy_config_commands.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "app_access/shared_access.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "strategy/config_cache.hpp"
#include "trading/trading_system.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

constexpr const char* kNoApp = "App not initialized";

// The pool's own texts for a channel that is gone or a dropped reply reach
// the front end as they are; the database's behind the step's name.
std::string write_failure(std::string_view step, const std::string& error) {
  if (error == database::kPoolDisconnected || error == database::kOperationCancelled) return error;
  return std::string(step) + error;
}

std::string not_found(const std::string& name) { return "Strategy '" + name + "' not found"; }

}  // namespace

runtime::Task<runtime::Result<json>> get_trading_configuration() {
  using Outcome = runtime::Result<json>;
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return Outcome::failure(kNoApp);
  runtime::Result<json> read = co_await pool->read<database::op::GetTradingConfiguration>();
  if (!read.ok()) co_return Outcome::failure("Failed to get trading configuration: " + read.error());
  const json& global = (*read)["global_config"];
  if (global.is_object() && global.contains("trading_mode")) {
    kLog.info("📊 [CONFIG-GET] Current trading mode from DB: {}", global["trading_mode"].dump());
  }
  co_return std::move(read);
}

runtime::Task<runtime::Result<json>> get_strategy_config(std::string name) {
  using Outcome = runtime::Result<json>;
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return Outcome::failure(kNoApp);
  const runtime::Result<std::optional<config::StrategyParameters>> stored = co_await pool->get_strategy_config(name);
  if (!stored.ok()) co_return Outcome::failure("Failed to get strategy config: " + stored.error());
  if (!*stored) co_return Outcome::failure(not_found(name));
  co_return (*stored)->to_value();
}

runtime::Task<runtime::Status> update_strategy_config(std::string name, json config) {
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Status::failure(kNoApp);
  runtime::Result<config::StrategyParameters> parameters = config::StrategyParameters::from_value(config);
  if (!parameters.ok()) co_return runtime::Status::failure("Invalid strategy config format: " + parameters.error());
  const runtime::Status saved = co_await pool->save_strategy_config(std::move(name), std::move(parameters).value());
  if (!saved.ok()) co_return runtime::Status::failure(write_failure("Failed to save strategy config: ", saved.error()));
  strategy::invalidate_config_cache();
  co_return runtime::Status{};
}

runtime::Task<runtime::Status> set_active_strategy(std::string name) {
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Status::failure(kNoApp);
  const runtime::Result<std::optional<config::StrategyParameters>> stored = co_await pool->get_strategy_config(name);
  if (!stored.ok()) co_return runtime::Status::failure("Failed to get strategy config: " + stored.error());
  if (!*stored) co_return runtime::Status::failure(not_found(name));
  const runtime::Status saved = co_await pool->set_active_strategy(std::move(name));
  if (!saved.ok()) co_return runtime::Status::failure(write_failure("Failed to set active strategy: ", saved.error()));
  // The buy engine's reload reads the engines' cache: a copy made before this
  // write would bring the old strategy back.
  strategy::invalidate_config_cache();

  const trading::SharedTradingSystem* system = trading::TRADING_SYSTEM.get();
  if (system == nullptr) co_return runtime::Status::failure("Trading system not initialized");
  const runtime::Status reloaded = co_await trading::reload_trading_configuration(*system);
  if (!reloaded.ok()) co_return runtime::Status::failure("Failed to reload trading system configuration: " + reloaded.error());
  co_return runtime::Status{};
}

}  // namespace quorvel::commands
