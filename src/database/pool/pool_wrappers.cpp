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

// The pool's plain calls: one operation each, sent to the worker that serves
// it, the reply handed back unchanged.
namespace quorvel::database {
namespace {

constexpr PoolTexts kCustomConfigTexts{kPoolNotAvailable, "Get config operation timeout"};
constexpr PoolTexts kSaveCustomConfigTexts{kPoolNotAvailable, "Save config operation timeout"};
constexpr PoolTexts kTradesByMintTexts{"Database operation failed", "Database operation failed"};
constexpr const char* kDefaultActiveStrategy = "rsi";

}  // namespace

runtime::Task<TradeStats> DatabasePool::get_trade_stats() const {
  const Result<TradeStats> stats = co_await read<op::GetTradeStats>();
  co_return stats.ok() ? stats.value() : TradeStats{};
}

runtime::Task<Result<TradeStats>> DatabasePool::get_trade_stats_by_mode(std::string mode) const {
  co_return co_await read<op::GetTradeStatsByMode>(std::move(mode));
}

runtime::Task<Result<std::optional<modules::TradeRecord>>> DatabasePool::get_trade_by_id(std::string trade_id) const {
  co_return co_await read<op::GetTradeById>(std::move(trade_id));
}

runtime::Task<Result<std::optional<std::pair<modules::TradeRecord, std::vector<modules::TradeStep>>>>>
DatabasePool::get_trade(std::string trade_id) const {
  co_return co_await read<op::GetTrade>(std::move(trade_id));
}

runtime::Task<Result<TradeList>> DatabasePool::get_open_trades() const { co_return co_await read<op::GetOpenTrades>(); }

runtime::Task<Result<TradeList>> DatabasePool::get_all_open_trades() const {
  co_return co_await read<op::GetAllOpenTrades>();
}

runtime::Task<Result<std::int32_t>> DatabasePool::get_open_trades_count() const {
  co_return co_await read<op::GetOpenTradesCount>();
}

runtime::Task<Result<TradeList>> DatabasePool::get_open_trades_for_mint(std::string mint) const {
  co_return co_await read<op::GetOpenTradesForMint>(std::move(mint));
}

runtime::Task<Result<std::vector<std::string>>> DatabasePool::get_active_trade_mints() const {
  co_return co_await read<op::GetActiveTradeMints>();
}

runtime::Task<Result<TradeList>> DatabasePool::get_trades_by_mint(std::string mint) const {
  co_return co_await ask<op::GetTradesByMint>(read_tx_, kTradesByMintTexts, std::move(mint));
}

runtime::Task<Result<TradeList>> DatabasePool::get_closed_trades(std::optional<std::uint32_t> days) const {
  co_return co_await read<op::GetClosedTrades>(days);
}

runtime::Task<Result<std::int64_t>> DatabasePool::get_closed_trades_count() const {
  co_return co_await read<op::GetClosedTradesCount>();
}

runtime::Task<Result<std::int64_t>> DatabasePool::get_closed_trades_count_by_mode(std::string mode) const {
  co_return co_await read<op::GetClosedTradesCountByMode>(std::move(mode));
}

runtime::Task<Result<TradeList>> DatabasePool::get_closed_trades_paginated(std::uint64_t page,
                                                                           std::uint64_t page_size) const {
  co_return co_await read<op::GetClosedTradesPaginated>(page, page_size);
}

runtime::Task<Result<TradeList>> DatabasePool::get_closed_trades_paginated_by_mode(std::uint64_t page,
                                                                                   std::uint64_t page_size,
                                                                                   std::string mode) const {
  co_return co_await read<op::GetClosedTradesPaginatedByMode>(page, page_size, std::move(mode));
}

runtime::Task<Result<TradeList>> DatabasePool::list_trades() const {
  Result<TradeList> listed = co_await read<op::ListTrades>();
  if (!listed.ok()) co_return listed;
  co_return co_await read<op::EnrichTradesWithScores>(std::move(listed).value(), true);
}

runtime::Task<Result<std::string>> DatabasePool::insert_trade_with_limit_check(
    modules::TradeRecord trade, std::uint64_t max_trades_per_token) const {
  co_return co_await write<op::InsertTradeWithLimitCheck>(std::move(trade), max_trades_per_token);
}

runtime::Task<Status> DatabasePool::finalize_pending_trade(modules::TradeRecord trade) const {
  co_return co_await write<op::FinalizePendingTrade>(std::move(trade));
}

runtime::Task<Status> DatabasePool::execute_take_profit_step(TakeProfitSale sale) const {
  const std::string trade_id = sale.trade_id;
  const double step_price = sale.sell_price;
  const Status recorded = co_await ask<op::ExecuteTakeProfitStep>(
      write_tx_, PoolTexts{kPoolDisconnected, "ExecuteTakeProfitStep response dropped"}, std::move(sale));
  if (!recorded.ok()) co_return recorded;
  const Result<std::optional<modules::TradeRecord>> read = co_await get_trade_by_id(trade_id);
  if (!read.ok()) co_return Status::failure(read.error());
  std::shared_ptr<const modules::EventEmitter> events = modules::get_event_emitter();
  if (!read->has_value()) {
    if (events) runtime::spawn(emit_stats_after_take_profit_step(std::move(events)));
    co_return Status{};
  }
  const modules::TradeRecord& trade = **read;
  const double cached = std::isfinite(trade.currentPrice) && trade.currentPrice > 0.0 ? trade.currentPrice : step_price;
  co_await refresh_cache_price_after_update(*this, trade.mint, "take-profit step", cached);
  if (events) runtime::spawn(emit_take_profit_step_events(**read, std::move(events)));
  co_return Status{};
}

runtime::Task<Result<std::uint64_t>> DatabasePool::delete_trade(std::string trade_id) const {
  co_return co_await write<op::DeleteTrade>(std::move(trade_id));
}

runtime::Task<Result<std::uint64_t>> DatabasePool::set_auto_sell_forbidden(std::string trade_id,
                                                                           bool forbidden) const {
  co_return co_await write<op::SetAutoSellForbidden>(std::move(trade_id), forbidden);
}

runtime::Task<Status> DatabasePool::update_transaction_score(std::string signature, double score) const {
  return queue_write<op::UpdateTransactionScore>(std::move(signature), score);
}

runtime::Task<Status> DatabasePool::update_trading_cache_for_mint(std::string mint, double price) const {
  const Result<TradeList> trades = co_await read_open_trades_for_mint(*this, std::move(mint));
  if (!trades.ok()) co_return Status::failure(trades.error());
  if (const auto cache = get_open_trade_cache()) {
    for (const auto& trade : trades.value()) cache->apply_price(trade, price);
  }
  co_return Status{};
}

runtime::Task<Result<std::optional<strategy::GlobalTradingConfig>>> DatabasePool::get_global_trading_config() const {
  co_return co_await read<op::GetGlobalTradingConfig>();
}

runtime::Task<Status> DatabasePool::save_global_trading_config(strategy::GlobalTradingConfig config) const {
  co_return co_await write<op::SaveGlobalTradingConfig>(std::move(config));
}

runtime::Task<Result<std::optional<std::string>>> DatabasePool::get_active_strategy() const {
  co_return co_await read<op::GetActiveStrategy>();
}

runtime::Task<Status> DatabasePool::set_active_strategy(std::string name) const {
  co_return co_await write<op::SetActiveStrategy>(std::move(name));
}

runtime::Task<Result<std::optional<strategy::StrategyParameters>>> DatabasePool::get_strategy_config(
    std::string name) const {
  co_return co_await read<op::GetStrategyConfig>(std::move(name));
}

runtime::Task<Status> DatabasePool::save_strategy_config(std::string name,
                                                         strategy::StrategyParameters parameters) const {
  co_return co_await write<op::SaveStrategyConfig>(std::move(name), std::move(parameters));
}

runtime::Task<Result<StrategyConfigList>> DatabasePool::get_all_strategy_configs() const {
  co_return co_await read<op::GetAllStrategyConfigs>();
}

runtime::Task<Result<strategy::TradingConfiguration>> DatabasePool::load_trading_configuration() const {
  Result<std::optional<strategy::GlobalTradingConfig>> global = co_await get_global_trading_config();
  if (!global.ok()) co_return Error{global.error()};
  Result<std::optional<std::string>> active = co_await get_active_strategy();
  if (!active.ok()) co_return Error{active.error()};
  Result<StrategyConfigList> configs = co_await get_all_strategy_configs();
  if (!configs.ok()) co_return Error{configs.error()};

  strategy::TradingConfiguration loaded;
  loaded.global_config = global->value_or(strategy::GlobalTradingConfig{});
  loaded.active_strategy = active->value_or(kDefaultActiveStrategy);
  for (auto& [name, parameters] : configs.value()) loaded.strategies.emplace(std::move(name), std::move(parameters));
  if (loaded.strategies.empty()) loaded.strategies = strategy::default_strategy_configs().strategies;
  co_return loaded;
}

runtime::Task<Result<std::optional<nlohmann::json>>> DatabasePool::get_custom_config(std::string key) const {
  co_return co_await ask<op::GetCustomConfig>(read_tx_, kCustomConfigTexts, std::move(key));
}

runtime::Task<Status> DatabasePool::save_custom_config(std::string key, nlohmann::json config) const {
  co_return co_await ask<op::SaveCustomConfig>(write_tx_, kSaveCustomConfigTexts, std::move(key), std::move(config));
}

runtime::Task<Result<std::optional<TokenMetadata>>> DatabasePool::get_token_metadata(std::string mint) const {
  co_return co_await read<op::GetTokenMetadata>(std::move(mint));
}

runtime::Task<Result<std::optional<TokenMetadata>>> DatabasePool::fetch_token_metadata(std::string mint) const {
  co_return co_await read<op::FetchTokenMetadata>(std::move(mint));
}

runtime::Task<Result<std::vector<TokenMetadata>>> DatabasePool::get_all_token_metadata() const {
  co_return co_await read<op::GetAllTokenMetadata>();
}

runtime::Task<Result<std::vector<std::string>>> DatabasePool::list_metadata_mints() const {
  co_return co_await read<op::ListMetadataMints>();
}

runtime::Task<Result<bool>> DatabasePool::check_token_exists_in_metadata(std::string mint) const {
  co_return co_await read<op::CheckTokenExistsInMetadata>(std::move(mint));
}

runtime::Task<Status> DatabasePool::insert_token_metadata(TokenMetadata metadata) const {
  co_return co_await write<op::InsertTokenMetadata>(std::move(metadata));
}

runtime::Task<Status> DatabasePool::update_token_decimals(std::string mint, std::uint8_t decimals) const {
  co_return co_await write<op::UpdateTokenDecimals>(std::move(mint), decimals);
}

runtime::Task<Status> DatabasePool::insert_raw_transaction(RawTransaction transaction) const {
  co_return co_await write<op::InsertRawTransaction>(std::move(transaction));
}

runtime::Task<Result<std::uint64_t>> DatabasePool::batch_insert_raw_transactions(
    std::vector<RawTransaction> transactions) const {
  co_return co_await write<op::BatchInsertRawTransactions>(std::move(transactions));
}

runtime::Task<Result<std::vector<RawTransaction>>> DatabasePool::get_transactions_by_mint(std::string mint) const {
  co_return co_await read<op::GetTransactionsByMint>(std::move(mint));
}

runtime::Task<Result<std::vector<RawTransaction>>> DatabasePool::get_recent_transactions(std::uint64_t limit) const {
  co_return co_await read<op::GetRecentTransactions>(limit);
}

runtime::Task<Result<std::vector<RawTransaction>>> DatabasePool::get_recent_transactions_by_mint(
    std::string mint, std::uint64_t limit, std::optional<bool> descending) const {
  co_return co_await read<op::GetRecentTransactionsByMint>(std::move(mint), limit, descending);
}

runtime::Task<Result<std::vector<std::string>>> DatabasePool::get_mints_with_transactions(
    std::vector<std::string> mints) const {
  co_return co_await read<op::GetMintsWithTransactions>(std::move(mints));
}

runtime::Task<Result<std::vector<RawTransaction>>> DatabasePool::get_all_transactions_for_mint(
    std::string mint) const {
  co_return co_await read<op::GetAllTransactions>(std::move(mint));
}

runtime::Task<Result<std::optional<TransactionSpan>>> DatabasePool::get_token_transaction_timestamps(
    std::string mint) const {
  co_return co_await read<op::GetTokenTransactionTimestamps>(std::move(mint));
}

runtime::Task<Result<double>> DatabasePool::get_token_price_change(std::string mint) const {
  co_return co_await read<op::GetTokenPriceChange>(std::move(mint));
}

runtime::Task<Result<std::optional<PriceStats>>> DatabasePool::get_token_price_stats(std::string mint) const {
  co_return co_await read<op::GetTokenPriceStats>(std::move(mint));
}

runtime::Task<Result<std::optional<std::int64_t>>> DatabasePool::get_time_since_price_peak(std::string mint,
                                                                                         double peak_price) const {
  co_return co_await read<op::GetTimeSincePricePeak>(std::move(mint), peak_price);
}

runtime::Task<Result<bool>> DatabasePool::check_dev_sold(std::string mint, std::string wallet,
                                                         std::int64_t since) const {
  co_return co_await read<op::CheckDevSold>(std::move(mint), std::move(wallet), since);
}

runtime::Task<Result<TokenCountStats>> DatabasePool::get_token_stats() const {
  co_return co_await read<op::GetTokenStats>();
}

runtime::Task<Result<std::vector<cache::TokenData>>> DatabasePool::get_live_tokens_data(
    std::optional<double> sol_usd_price) const {
  co_return co_await read<op::GetLiveTokensData>(sol_usd_price);
}

runtime::Task<Result<std::optional<cache::TokenData>>> DatabasePool::get_live_token_data_by_mint(
    std::string mint, std::optional<double> sol_usd_price) const {
  co_return co_await read<op::GetLiveTokenDataByMint>(std::move(mint), sol_usd_price);
}

runtime::Task<Result<std::vector<nlohmann::json>>> DatabasePool::execute_custom_query(
    ConstantSql sql, std::vector<SqlValue> parameters) const {
  co_return co_await read<op::ExecuteCustomQuery>(sql, std::move(parameters));
}

runtime::Task<Result<CleanupCounts>> DatabasePool::cleanup_by_mint_list(std::vector<std::string> mints) const {
  co_return co_await write<op::CleanupByMintList>(std::move(mints));
}

runtime::Task<Result<std::uint64_t>> DatabasePool::cleanup_old_data(std::int64_t retention_hours,
                                                                    std::int64_t keep_recent_tokens) const {
  co_return co_await write<op::CleanupOldData>(retention_hours, keep_recent_tokens);
}

runtime::Task<Status> DatabasePool::delete_token_completely(std::string mint) const {
  co_return co_await write<op::DeleteTokenCompletely>(std::move(mint));
}

}  // namespace quorvel::database
