#pragma once

#include <memory>
#include <string>

#include "events/event_emitter.hpp"
#include "records/trade_record.hpp"
#include "runtime/task.hpp"

// The cache refresh and the front-end events after a trade was closed or
// partly sold. None reports a failure to its caller.
namespace quorvel::database {

class DatabasePool;

// A finite positive price goes into the cached open trades of the mint;
// then, with the application's emitter, the trade lists and analytics are
// refreshed in a task of their own. `label` names the write in log lines.
runtime::Task<void> refresh_cache_price_after_update(const DatabasePool& pool, std::string mint, std::string label,
                                                     double price);
runtime::Task<void> emit_trades_update_after_write(std::shared_ptr<const events::EventEmitter> events,
                                                   std::string label, std::string mint);
// "cache-trade-closed" with the trade as stored.
runtime::Task<void> emit_cache_trade_closed(const DatabasePool& pool, std::string trade_id);

// After a manual close by id.
runtime::Task<void> emit_trade_closed_events(records::TradeRecord trade,
                                             std::shared_ptr<const events::EventEmitter> events);
runtime::Task<void> emit_stats_after_manual_close(std::shared_ptr<const events::EventEmitter> events);
// After a take-profit step, with the trade read back.
runtime::Task<void> emit_take_profit_step_events(records::TradeRecord trade,
                                                 std::shared_ptr<const events::EventEmitter> events);
// After a take-profit step whose trade can no longer be read.
runtime::Task<void> emit_stats_after_take_profit_step(std::shared_ptr<const events::EventEmitter> events);
runtime::Task<void> send_take_profit_telegram_notification(std::string trade_id);

}  // namespace quorvel::database
