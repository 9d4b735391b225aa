/*
 * Serves the read interfaces of the events and config modules by forwarding to a held pool. Only
 * the two statistics calls reshape a reply, copying the pool's figures into the events module's
 * own types; the other calls pass the result on, errors included.
 */
#include "database/pool/pool_reads.hpp"

#include "database/pool/follow_up_services.hpp"
#include "database/pool/kept_reads.hpp"

namespace quorvel::database {
namespace {

// Filled by position, so the order here must follow the field order of events::TradeStats;
// swapping two numbers of the same type would still compile.
events::TradeStats event_stats(const TradeStats& s) {
  return {s.total, s.openCount, s.closedCount, s.wins, s.losses, s.winRate, s.realizedPnl, s.openPnl, s.totalPnl};
}

}  // namespace

runtime::Task<events::TradeStats> PoolEventReads::get_trade_stats() const {
  // The pool's call returns plain figures without an error, so a failed read arrives here as
  // default statistics.
  const TradeStats stats = co_await pool_.get_trade_stats();
  co_return event_stats(stats);
}

runtime::Task<runtime::Result<events::DatabaseCounts>> PoolEventReads::get_token_stats() const {
  const runtime::Result<TokenCountStats> counts = co_await pool_.get_token_stats();
  if (!counts.ok()) co_return runtime::Error{counts.error()};
  co_return events::DatabaseCounts{counts->total_tokens, counts->total_transactions, counts->active_tokens_24h};
}

runtime::Task<runtime::Result<std::vector<records::TradeRecord>>> PoolEventReads::get_open_trades() const {
  co_return co_await pool_.get_open_trades();
}

runtime::Task<runtime::Result<std::int64_t>> PoolEventReads::get_closed_trades_count() const {
  co_return co_await pool_.get_closed_trades_count();
}

runtime::Task<runtime::Result<std::vector<records::TradeRecord>>> PoolEventReads::list_trades() const {
  co_return co_await pool_.list_trades();
}

runtime::Task<runtime::Result<nlohmann::json>> PoolEventReads::calculate_portfolio_stats() const {
  const auto statistics = get_portfolio_statistics();
  // The engine is looked up again on each call, so one registered later is found without
  // rebuilding this object.
  if (!statistics) co_return runtime::Result<nlohmann::json>::failure("Portfolio statistics not available");
  co_return co_await statistics->calculate(pool_);
}

runtime::Task<runtime::Result<std::optional<config::GlobalTradingConfig>>> PoolConfigReads::get_global_trading_config()
    const {
  // Uses the free function that takes the pool, as do the two calls below, and not the pool's own
  // method.
  co_return co_await read_global_trading_config(pool_);
}

runtime::Task<runtime::Result<std::optional<std::string>>> PoolConfigReads::get_active_strategy() const {
  co_return co_await read_active_strategy(pool_);
}

runtime::Task<runtime::Result<std::optional<config::StrategyParameters>>> PoolConfigReads::get_strategy_config(
    std::string name) const {
  co_return co_await read_strategy_config(pool_, std::move(name));
}

}  // namespace quorvel::database
