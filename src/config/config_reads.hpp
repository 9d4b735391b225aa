#pragma once

#include <memory>
#include <optional>
#include <string>

#include "config/strategy_config.hpp"
#include "config/trading_config.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::config {

// The database pool's reads of the trading configuration. Each answers none
// when nothing is stored, or the pool's error text.
class ConfigReads {
 public:
  virtual ~ConfigReads() = default;
  virtual runtime::Task<runtime::Result<std::optional<GlobalTradingConfig>>> get_global_trading_config() const = 0;
  virtual runtime::Task<runtime::Result<std::optional<std::string>>> get_active_strategy() const = 0;
  virtual runtime::Task<runtime::Result<std::optional<StrategyParameters>>> get_strategy_config(std::string name) const = 0;
};

// The reads of the published database pool; null while there is no pool.
std::shared_ptr<const ConfigReads> pool_config_reads();
// Publishes (or, with null, withdraws) what pool_config_reads gives.
void set_pool_config_reads(std::shared_ptr<const ConfigReads> reads);

}  // namespace quorvel::config
