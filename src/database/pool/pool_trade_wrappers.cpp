/*
 * Wraps the trade operations in awaitable calls that suspend the caller until the worker replies.
 * Arguments are taken by value and moved into the operation, so a task owns its data, but the pool
 * object must outlive the task. Three calls do more than forward: list_trades chains two reads,
 * execute_take_profit_step follows its write with a cache refresh and events, and
 * update_trading_cache_for_mint carries a price from the caller into the open trade cache.
 */
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/pool/database_pool.hpp"
#include "database/pool/follow_up_services.hpp"
#include "database/pool/kept_reads.hpp"
#include "database/pool/trade_write_events.hpp"
#include "events/event_emitter.hpp"
#include "runtime/spawn.hpp"

// The pool's plain calls of trades: one operation each, sent to the worker
// that serves it, the reply handed back unchanged.
namespace quorvel::database {
namespace {

// Both texts are the same, so the message does not tell a caller which of the two cases ask ran
// into.
constexpr PoolTexts kTradesByMintTexts{"Database operation failed", "Database operation failed"};

}  // namespace

runtime::Task<TradeStats> DatabasePool::get_trade_stats() const {
  const runtime::Result<TradeStats> stats = co_await read<op::GetTradeStats>();
  // An error is swallowed here and becomes default statistics. Callers that must notice a failure
  // can use get_trade_stats_by_mode, which returns a Result.
  co_return stats.ok() ? stats.value() : TradeStats{};
}

runtime::Task<runtime::Result<TradeStats>> DatabasePool::get_trade_stats_by_mode(std::string mode) const {
  co_return co_await read<op::GetTradeStatsByMode>(std::move(mode));
}

runtime::Task<runtime::Result<std::optional<records::TradeRecord>>> DatabasePool::get_trade_by_id(std::string trade_id) const {
  co_return co_await read<op::GetTradeById>(std::move(trade_id));
}

runtime::Task<runtime::Result<std::optional<std::pair<records::TradeRecord, std::vector<records::TradeStep>>>>>
DatabasePool::get_trade(std::string trade_id) const {
  co_return co_await read<op::GetTrade>(std::move(trade_id));
}

runtime::Task<runtime::Result<TradeList>> DatabasePool::get_open_trades() const { co_return co_await read<op::GetOpenTrades>(); }

runtime::Task<runtime::Result<TradeList>> DatabasePool::get_all_open_trades() const {
  co_return co_await read<op::GetAllOpenTrades>();
}

runtime::Task<runtime::Result<std::int32_t>> DatabasePool::get_open_trades_count() const {
  co_return co_await read<op::GetOpenTradesCount>();
}

runtime::Task<runtime::Result<TradeList>> DatabasePool::get_open_trades_for_mint(std::string mint) const {
  co_return co_await read<op::GetOpenTradesForMint>(std::move(mint));
}

runtime::Task<runtime::Result<std::vector<std::string>>> DatabasePool::get_active_trade_mints() const {
  co_return co_await read<op::GetActiveTradeMints>();
}

runtime::Task<runtime::Result<TradeList>> DatabasePool::get_trades_by_mint(std::string mint) const {
  co_return co_await ask<op::GetTradesByMint>(read_tx_, kTradesByMintTexts, std::move(mint));
}

runtime::Task<runtime::Result<TradeList>> DatabasePool::get_closed_trades(std::optional<std::uint32_t> days) const {
  // An unset number of days is passed on as unset; no default is put in here.
  co_return co_await read<op::GetClosedTrades>(days);
}

runtime::Task<runtime::Result<std::int64_t>> DatabasePool::get_closed_trades_count() const {
  co_return co_await read<op::GetClosedTradesCount>();
}

runtime::Task<runtime::Result<std::int64_t>> DatabasePool::get_closed_trades_count_by_mode(std::string mode) const {
  co_return co_await read<op::GetClosedTradesCountByMode>(std::move(mode));
}

runtime::Task<runtime::Result<TradeList>> DatabasePool::get_closed_trades_paginated(std::uint64_t page,
                                                                           std::uint64_t page_size) const {
  // No offset is worked out here: the operation receives both numbers as the caller gave them.
  co_return co_await read<op::GetClosedTradesPaginated>(page, page_size);
}

runtime::Task<runtime::Result<TradeList>> DatabasePool::get_closed_trades_paginated_by_mode(std::uint64_t page,
                                                                                   std::uint64_t page_size,
                                                                                   std::string mode) const {
  co_return co_await read<op::GetClosedTradesPaginatedByMode>(page, page_size, std::move(mode));
}

runtime::Task<runtime::Result<TradeList>> DatabasePool::list_trades() const {
  runtime::Result<TradeList> listed = co_await read<op::ListTrades>();
  if (!listed.ok()) co_return listed;
  // The first reply is moved whole into a second read, which returns the list with scores. If that
  // second read fails, its error is returned and not the plain list.
  co_return co_await read<op::EnrichTradesWithScores>(std::move(listed).value(), true);
}

runtime::Task<runtime::Result<std::string>> DatabasePool::insert_trade_with_limit_check(
    records::TradeRecord trade, std::uint64_t max_trades_per_token) const {
  // The limit travels in the same operation as the trade, so the caller needs no separate count
  // beforehand, after which another insert could slip in.
  co_return co_await write<op::InsertTradeWithLimitCheck>(std::move(trade), max_trades_per_token);
}

runtime::Task<runtime::Status> DatabasePool::finalize_pending_trade(records::TradeRecord trade) const {
  co_return co_await write<op::FinalizePendingTrade>(std::move(trade));
}

runtime::Task<runtime::Status> DatabasePool::execute_take_profit_step(TakeProfitSale sale) const {
  // Both values are copied out first because the sale is moved into the operation below and must
  // not be read afterwards.
  const std::string trade_id = sale.trade_id;
  const double step_price = sale.sell_price;
  const runtime::Status recorded = co_await ask<op::ExecuteTakeProfitStep>(
      write_tx_, PoolTexts{kPoolDisconnected, "ExecuteTakeProfitStep response dropped"}, std::move(sale));
  // A step that was not recorded ends here, before the cache or any event could show it.
  if (!recorded.ok()) co_return recorded;
  // Read back only after the write is answered, so that the cache and the events work from the
  // stored trade and not from the sale as requested.
  const runtime::Result<std::optional<records::TradeRecord>> read = co_await get_trade_by_id(trade_id);
  if (!read.ok()) co_return runtime::Status::failure(read.error());
  std::shared_ptr<const events::EventEmitter> events = events::get_event_emitter();
  if (!read->has_value()) {
    // With no row there is no mint to refresh and no trade to report, so only the statistics
    // follow, and the step still counts as a success. Moving the pointer gives the spawned task
    // its own share of the emitter.
    if (events) runtime::spawn(emit_stats_after_take_profit_step(std::move(events)));
    co_return runtime::Status{};
  }
  const records::TradeRecord& trade = **read;
  // A stored price is used only if it is finite and above zero. With a stored price of 0.0 or NaN
  // and a sale at 0.002, the cache gets 0.002; with a stored 0.003 it gets 0.003.
  const double cached = std::isfinite(trade.currentPrice) && trade.currentPrice > 0.0 ? trade.currentPrice : step_price;
  co_await refresh_cache_price_after_update(*this, trade.mint, "take-profit step", cached);
  // Spawned after the refresh has been awaited, so the events do not run ahead of it. The caller
  // does not wait for them, and without an emitter nothing is spawned.
  if (events) runtime::spawn(emit_take_profit_step_events(**read, std::move(events)));
  co_return runtime::Status{};
}

runtime::Task<runtime::Result<std::uint64_t>> DatabasePool::delete_trade(std::string trade_id) const {
  co_return co_await write<op::DeleteTrade>(std::move(trade_id));
}

runtime::Task<runtime::Result<std::uint64_t>> DatabasePool::set_auto_sell_forbidden(std::string trade_id,
                                                                           bool forbidden) const {
  co_return co_await write<op::SetAutoSellForbidden>(std::move(trade_id), forbidden);
}

runtime::Task<runtime::Status> DatabasePool::update_transaction_score(std::string signature, double score) const {
  // A plain function and not a coroutine: it hands back what queue_write returns, where the other
  // writes of single values go through write and await it.
  return queue_write<op::UpdateTransactionScore>(std::move(signature), score);
}

runtime::Task<runtime::Status> DatabasePool::update_trading_cache_for_mint(std::string mint, double price) const {
  // The read comes before the look for a cache, so its failure is reported even when no cache is
  // registered.
  const runtime::Result<TradeList> trades = co_await read_open_trades_for_mint(*this, std::move(mint));
  if (!trades.ok()) co_return runtime::Status::failure(trades.error());
  if (const auto cache = get_open_trade_cache()) {
    // Each open trade of the mint gets the same price. Without a cache the loop is skipped and the
    // call still succeeds.
    for (const auto& trade : trades.value()) cache->apply_price(trade, price);
  }
  co_return runtime::Status{};
}

}  // namespace quorvel::database
