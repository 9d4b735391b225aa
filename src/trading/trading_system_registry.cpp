/*
 * Registers sell engines in the shared system from outside, either within a time limit or waiting
 * as long as its lock takes.
 */
#include "trading/trading_system_registry.hpp"

#include <utility>

#include "log/log.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::trading_system"};

void register_or_report(TradingSystem& system, std::string trade_id, SellEngineHandle handle) {
  // The id is copied here, not moved, because the warning still needs it.
  const runtime::Status kept = system.register_sell_engine(trade_id, std::move(handle));
  if (!kept.ok()) kLog.warn("⚠️ [TRADING-SYSTEM] {} - sell engine for trade {} stopped", kept.error(), trade_id);
}

}  // namespace

// A returned handle means the lock was not obtained in time and the caller owns the engine again.
// nullopt means the handle was handed over, which includes a stopped system that told the engine
// to stop.
runtime::Task<std::optional<SellEngineHandle>> TradingSystemRegistry::register_within(runtime::Clock::duration limit,
                                                                                      std::string trade_id,
                                                                                      SellEngineHandle handle) {
  std::optional<runtime::MutexGuard<TradingSystem>> system = co_await system_->lock_for(limit);
  if (!system) co_return std::optional<SellEngineHandle>(std::move(handle));
  register_or_report(**system, std::move(trade_id), std::move(handle));
  co_return std::nullopt;
}

// Has no limit and gives nothing back; a refusal shows up only in the log.
runtime::Task<void> TradingSystemRegistry::register_sell_engine(std::string trade_id, SellEngineHandle handle) {
  runtime::MutexGuard<TradingSystem> system = co_await system_->lock();
  register_or_report(*system, std::move(trade_id), std::move(handle));
}

}  // namespace quorvel::trading
