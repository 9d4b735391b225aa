/*
 * Writes the price of a tick to cache, database and front end, either directly or through a
 * background task. The hand method fills a slot for one position and starts write_all unless it
 * already runs; write_all then serves the slot until it finds it empty. One mutex guards slot and
 * flag, while the asynchronous one spans a whole write.
 */
#include "trading/sell/price_write_back.hpp"

#include "database/pool/database_pool.hpp"
#include "events/events_trades.hpp"
#include "log/log.hpp"
#include "runtime/spawn.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::individual_sell_engine"};

}  // namespace

runtime::Task<void> write_back_price(const SaleContext& sale, const EvaluatedPosition& position) {
  const database::DatabasePool& pool = *sale.pool;
  // A failure here is no reason to stop: the database write is tried regardless.
  const runtime::Status cached = co_await pool.update_trading_cache_for_mint(position.trade.mint, position.current_price);
  if (!cached.ok()) kLog.warn("Failed to update cache price for trade {}: {}", sale.trade_id, cached.error());
  const runtime::Result<std::uint64_t> stored = co_await pool.write<database::op::UpdateTradeCurrentPrice>(
      sale.trade_id, position.current_price, position.current_profit_pct);
  if (!stored.ok()) {
    kLog.warn("Failed to update trade current_price in DB for {}: {}", sale.trade_id, stored.error());
  }
  if (!sale.events) co_return;
  const auto read = co_await pool.get_trade_by_id(sale.trade_id);
  if (read.ok() && read->has_value()) co_await events::emit_trade_update(*sale.events, **read);
}

void BackgroundWriteBack::hand(SaleContext sale, EvaluatedPosition position) {
  {
    std::lock_guard lock(mutex_);
    waiting_.emplace(Waiting{std::move(sale), std::move(position)});
    if (writing_) return;
    writing_ = true;
  }
  // The task may start on this thread at once, and takes the lock itself.
  runtime::spawn(write_all(shared_from_this()));
}

runtime::Task<void> BackgroundWriteBack::write_all(std::shared_ptr<BackgroundWriteBack> self) {
  for (;;) {
    // Taken before the slot is emptied; otherwise settle could find slot and lock both free while
    // a position is about to be written.
    const runtime::MutexGuard<std::monostate> writing = co_await self->in_flight_.lock();
    std::optional<Waiting> next;
    {
      std::lock_guard lock(self->mutex_);
      if (!self->waiting_) {
        // Cleared under the lock that found the slot empty, so a concurrent hand is either served
        // here or starts a new task.
        self->writing_ = false;
        co_return;
      }
      next = std::move(self->waiting_);
      self->waiting_.reset();
    }
    co_await write_back_price(next->sale, next->position);
  }
}

runtime::Task<void> BackgroundWriteBack::settle() {
  {
    std::lock_guard lock(mutex_);
    waiting_.reset();
  }
  const runtime::MutexGuard<std::monostate> written = co_await in_flight_.lock();
}

}  // namespace quorvel::trading
