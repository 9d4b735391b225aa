/*
 * Declares two adapters that let other modules read through the pool while depending only on their
 * own narrow interfaces. Both keep a pool by value and answer with tasks, so an adapter must
 * outlive the tasks it has handed out.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/config_reads.hpp"
#include "database/pool/database_pool.hpp"
#include "events/events_sources.hpp"

// The narrow read interfaces of other modules, served by the pool.
namespace quorvel::database {

class PoolEventReads final : public events::EventPoolReads {
 public:
  explicit PoolEventReads(DatabasePool pool) : pool_(std::move(pool)) {}

  // The one call here without a Result: a caller cannot tell a failed read from default
  // statistics.
  runtime::Task<events::TradeStats> get_trade_stats() const override;
  runtime::Task<runtime::Result<events::DatabaseCounts>> get_token_stats() const override;
  runtime::Task<runtime::Result<std::vector<records::TradeRecord>>> get_open_trades() const override;
  runtime::Task<runtime::Result<std::int64_t>> get_closed_trades_count() const override;
  runtime::Task<runtime::Result<std::vector<records::TradeRecord>>> list_trades() const override;
  // Fails while no statistics engine is registered.
  runtime::Task<runtime::Result<nlohmann::json>> calculate_portfolio_stats() const override;

 private:
  // Copies of a pool share the rows kept in memory through a shared pointer, so holding one by
  // value does not split that state.
  DatabasePool pool_;
};

class PoolConfigReads final : public config::ConfigReads {
 public:
  explicit PoolConfigReads(DatabasePool pool) : pool_(std::move(pool)) {}

  runtime::Task<runtime::Result<std::optional<config::GlobalTradingConfig>>> get_global_trading_config() const override;
  runtime::Task<runtime::Result<std::optional<std::string>>> get_active_strategy() const override;
  runtime::Task<runtime::Result<std::optional<config::StrategyParameters>>> get_strategy_config(
      std::string name) const override;

 private:
  DatabasePool pool_;
};

}  // namespace quorvel::database
