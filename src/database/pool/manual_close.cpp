#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "database/pool/database_pool.hpp"
#include "database/pool/trade_write_events.hpp"
#include "events/event_emitter.hpp"
#include "runtime/spawn.hpp"

// The user's close of one trade by its id, and what follows it.
namespace quorvel::database {
namespace {

constexpr PoolTexts kManualCloseTexts{kPoolDisconnected, "CloseTradeById response dropped"};

bool usable_price(double price) { return std::isfinite(price) && price > 0.0; }

// The price the mint's other cached trades move to: the close price when it
// is one, else the last price the trade knew.
double cache_price_after_close(double sell_price, const records::TradeRecord& closed) {
  if (usable_price(sell_price)) return sell_price;
  if (usable_price(closed.currentPrice)) return closed.currentPrice;
  return closed.sellPrice.value_or(0.0);
}

}  // namespace

runtime::Task<runtime::Result<std::uint64_t>> DatabasePool::write_manual_close(std::string trade_id, double sell_price,
                                                                      std::int64_t close_date) const {
  co_return co_await ask<op::CloseTradeById>(write_tx_, kManualCloseTexts, std::move(trade_id), sell_price,
                                             close_date);
}

runtime::Task<runtime::Result<std::uint64_t>> DatabasePool::close_trade_by_id(std::string trade_id, double sell_price,
                                                                     std::int64_t close_date) const {
  const runtime::Result<std::uint64_t> changed = co_await write_manual_close(trade_id, sell_price, close_date);
  if (!changed.ok()) co_return changed;
  runtime::Result<std::optional<records::TradeRecord>> closed = co_await get_trade_by_id(trade_id);
  if (!closed.ok()) co_return runtime::Result<std::uint64_t>::failure(closed.error());
  if (!closed->has_value()) {
    if (auto events = events::get_event_emitter()) runtime::spawn(emit_stats_after_manual_close(std::move(events)));
  } else {
    records::TradeRecord& trade = **closed;
    co_await refresh_cache_price_after_update(*this, trade.mint, "manual close",
                                              cache_price_after_close(sell_price, trade));
    if (auto events = events::get_event_emitter()) {
      runtime::spawn(emit_trade_closed_events(std::move(trade), std::move(events)));
    }
  }
  co_await emit_cache_trade_closed(*this, std::move(trade_id));
  co_return changed;
}

}  // namespace quorvel::database
