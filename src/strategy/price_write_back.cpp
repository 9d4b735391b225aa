/*
 * Closes a tick by sending the position's price to the trading cache, then price and profit to the
 * trade's row. Each write is awaited before the next step, and a failed one is logged without
 * holding up the rest. Last, the row is read back and emitted.
 */
#include "strategy/price_write_back.hpp"

#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "modules/events_trades.hpp"

namespace quorvel::strategy {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::individual_sell_engine"};

}  // namespace

runtime::Task<void> write_back_price(const SaleContext& sale, const EvaluatedPosition& position) {
  const database::DatabasePool& pool = *sale.pool;
  const Status cached = co_await pool.update_trading_cache_for_mint(position.trade.mint, position.current_price);
  if (!cached.ok()) kLog.warn("Failed to update cache price for trade {}: {}", sale.trade_id, cached.error());
  const Result<std::uint64_t> stored = co_await pool.write<database::op::UpdateTradeCurrentPrice>(
      sale.trade_id, position.current_price, position.current_profit_pct);
  if (!stored.ok()) {
    kLog.warn("Failed to update trade current_price in DB for {}: {}", sale.trade_id, stored.error());
  }
  if (!sale.events) co_return;
  // Read after the write, so a stored price is in what the front end gets; a missing trade emits
  // nothing.
  const auto read = co_await pool.get_trade_by_id(sale.trade_id);
  if (read.ok() && read->has_value()) co_await modules::emit_trade_update(*sale.events, **read);
}

}  // namespace quorvel::strategy
