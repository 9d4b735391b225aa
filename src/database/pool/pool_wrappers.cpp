/*
 * Turns each call into a typed operation and suspends the caller until the reply arrives.
 * Arguments come by value and are moved on, so a task owns its data, but the pool object must
 * outlive the task. Several calls about one mint's trades also deal with those held in memory
 * until they are written: two merge the held trades into the rows read, while six first wait for
 * the queued writes if the mint has any. load_trading_configuration joins three reads into one
 * object.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/pool/database_pool.hpp"
#include "database/pool/queued_trades.hpp"
#include "database/pool/rows_in_memory.hpp"
#include "database/pool/trades_read_limit.hpp"

// The pool's plain calls of the configurations, tokens, transactions and
// clean-ups: one operation each, sent to the worker that serves it, the reply
// handed back unchanged. The trades' are in pool_trade_wrappers.cpp.
namespace quorvel::database {
namespace {

// ask takes its error texts from the caller, which is why the custom configuration calls use it
// directly and not through read or write.
constexpr PoolTexts kCustomConfigTexts{kPoolNotAvailable, "Get config operation timeout"};
constexpr PoolTexts kSaveCustomConfigTexts{kPoolNotAvailable, "Save config operation timeout"};
// Applied only by load_trading_configuration; get_active_strategy itself reports a missing name as
// an empty optional.
constexpr const char* kDefaultActiveStrategy = "rsi";

}  // namespace

runtime::Task<runtime::Result<std::optional<config::GlobalTradingConfig>>> DatabasePool::get_global_trading_config() const {
  co_return co_await read<op::GetGlobalTradingConfig>();
}

runtime::Task<runtime::Status> DatabasePool::save_global_trading_config(config::GlobalTradingConfig config) const {
  co_return co_await write<op::SaveGlobalTradingConfig>(std::move(config));
}

runtime::Task<runtime::Result<std::optional<std::string>>> DatabasePool::get_active_strategy() const {
  co_return co_await read<op::GetActiveStrategy>();
}

runtime::Task<runtime::Status> DatabasePool::set_active_strategy(std::string name) const {
  co_return co_await write<op::SetActiveStrategy>(std::move(name));
}

runtime::Task<runtime::Result<std::optional<config::StrategyParameters>>> DatabasePool::get_strategy_config(
    std::string name) const {
  co_return co_await read<op::GetStrategyConfig>(std::move(name));
}

runtime::Task<runtime::Status> DatabasePool::save_strategy_config(std::string name,
                                                         config::StrategyParameters parameters) const {
  co_return co_await write<op::SaveStrategyConfig>(std::move(name), std::move(parameters));
}

runtime::Task<runtime::Result<StrategyConfigList>> DatabasePool::get_all_strategy_configs() const {
  co_return co_await read<op::GetAllStrategyConfigs>();
}

// Awaits three reads one after another, and the first failure ends the load with its error. They
// are separate operations and not one snapshot, so a save that lands between them can show in the
// later parts and not in the earlier ones.
runtime::Task<runtime::Result<config::TradingConfiguration>> DatabasePool::load_trading_configuration() const {
  runtime::Result<std::optional<config::GlobalTradingConfig>> global = co_await get_global_trading_config();
  if (!global.ok()) co_return runtime::Error{global.error()};
  runtime::Result<std::optional<std::string>> active = co_await get_active_strategy();
  if (!active.ok()) co_return runtime::Error{active.error()};
  runtime::Result<StrategyConfigList> configs = co_await get_all_strategy_configs();
  if (!configs.ok()) co_return runtime::Error{configs.error()};

  config::TradingConfiguration loaded;
  // Having nothing stored is not an error: a missing global configuration becomes a
  // default-constructed one, and a missing name becomes "rsi".
  loaded.global_config = global->value_or(config::GlobalTradingConfig{});
  loaded.active_strategy = active->value_or(kDefaultActiveStrategy);
  for (auto& [name, parameters] : configs.value()) loaded.strategies.emplace(std::move(name), std::move(parameters));
  // The defaults come in only as a whole set. With one strategy stored, the result holds just that
  // one; with none stored, it gets all the default ones.
  if (loaded.strategies.empty()) loaded.strategies = config::default_strategy_configs().strategies;
  co_return loaded;
}

runtime::Task<runtime::Result<std::optional<nlohmann::json>>> DatabasePool::get_custom_config(std::string key) const {
  co_return co_await ask<op::GetCustomConfig>(read_tx_, kCustomConfigTexts, std::move(key));
}

runtime::Task<runtime::Status> DatabasePool::save_custom_config(std::string key, nlohmann::json config) const {
  // Travels through the write channel, while get_custom_config uses the read channel, so the two
  // have no order between them. Await the save before reading the same key back.
  co_return co_await ask<op::SaveCustomConfig>(write_tx_, kSaveCustomConfigTexts, std::move(key), std::move(config));
}

runtime::Task<runtime::Result<std::optional<TokenMetadata>>> DatabasePool::get_token_metadata(std::string mint) const {
  co_return co_await read<op::GetTokenMetadata>(std::move(mint));
}

runtime::Task<runtime::Result<std::optional<TokenMetadata>>> DatabasePool::fetch_token_metadata(std::string mint) const {
  co_return co_await read<op::FetchTokenMetadata>(std::move(mint));
}

runtime::Task<runtime::Result<std::vector<TokenMetadata>>> DatabasePool::get_all_token_metadata() const {
  co_return co_await read<op::GetAllTokenMetadata>();
}

runtime::Task<runtime::Result<std::vector<std::string>>> DatabasePool::list_metadata_mints() const {
  co_return co_await read<op::ListMetadataMints>();
}

runtime::Task<runtime::Result<bool>> DatabasePool::check_token_exists_in_metadata(std::string mint) const {
  co_return co_await read<op::CheckTokenExistsInMetadata>(std::move(mint));
}

runtime::Task<runtime::Status> DatabasePool::insert_token_metadata(TokenMetadata metadata) const {
  co_return co_await write<op::InsertTokenMetadata>(std::move(metadata));
}

runtime::Task<runtime::Status> DatabasePool::update_token_decimals(std::string mint, std::uint8_t decimals) const {
  co_return co_await write<op::UpdateTokenDecimals>(std::move(mint), decimals);
}

runtime::Task<runtime::Status> DatabasePool::insert_raw_transaction(RawTransaction transaction) const {
  co_return co_await write<op::InsertRawTransaction>(std::move(transaction));
}

runtime::Task<runtime::Result<std::uint64_t>> DatabasePool::batch_insert_raw_transactions(
    std::vector<RawTransaction> transactions) const {
  // One operation carries the whole list, so the caller gets a single count or a single error and
  // no result for each transaction.
  co_return co_await write<op::BatchInsertRawTransactions>(std::move(transactions));
}

// The held trades are taken before the read: one whose write commits
// meanwhile is then in both, and listed once.
runtime::Task<runtime::Result<std::vector<RawTransaction>>> DatabasePool::get_transactions_by_mint(std::string mint) const {
  // A pool without kept_ simply has nothing held. The lookup must also precede the next statement,
  // which moves mint away.
  std::vector<RawTransaction> queued = kept_ ? kept_->queued_trades.of(mint) : std::vector<RawTransaction>{};
  runtime::Result<std::vector<RawTransaction>> stored = co_await read<op::GetTransactionsByMint>(std::move(mint));
  // A failed read stays a failure even when trades are held, so the held ones are not mistaken for
  // the mint's whole list. With none held, the stored rows go back untouched.
  if (!stored.ok() || queued.empty()) co_return stored;
  co_return with_queued(std::move(stored).value(), queued, kPoolTradesReadPerMint);
}

runtime::Task<runtime::Result<std::vector<RawTransaction>>> DatabasePool::get_recent_transactions(std::uint64_t limit) const {
  // Answers from the stored rows; held trades are not merged in here.
  co_return co_await read<op::GetRecentTransactions>(limit);
}

runtime::Task<runtime::Result<std::vector<RawTransaction>>> DatabasePool::get_recent_transactions_by_mint(
    std::string mint, std::uint64_t limit, std::optional<bool> descending) const {
  std::vector<RawTransaction> queued = kept_ ? kept_->queued_trades.of(mint) : std::vector<RawTransaction>{};
  runtime::Result<std::vector<RawTransaction>> stored =
      co_await read<op::GetRecentTransactionsByMint>(std::move(mint), limit, descending);
  if (!stored.ok() || queued.empty()) co_return stored;
  // The merge gets the caller's limit too, since 50 stored rows and 3 held trades would otherwise
  // make 53. The last argument is the opposite of descending: unset counts as true and gives
  // false, while an explicit false gives true, so the merge follows the order of the read.
  co_return with_queued(std::move(stored).value(), queued, limit, !descending.value_or(true));
}

runtime::Task<runtime::Result<std::vector<std::string>>> DatabasePool::get_mints_with_transactions(
    std::vector<std::string> mints) const {
  co_return co_await read<op::GetMintsWithTransactions>(std::move(mints));
}

// Reads that no held trade can be merged into wait, while the mint has
// any, for the writes queued before them.
runtime::Task<runtime::Status> DatabasePool::wait_for_held_trades_of(const std::string& mint) const {
  // Returns at once when the mint has nothing held, which spares such reads the wait behind other
  // mints' writes. A trade that becomes held after this check found none is not waited for.
  if (!kept_ || !kept_->queued_trades.any_of(mint)) co_return runtime::Status{};
  co_return co_await wait_for_queued_writes();
}

runtime::Task<runtime::Result<std::vector<RawTransaction>>> DatabasePool::get_all_transactions_for_mint(
    std::string mint) const {
  (void)co_await wait_for_held_trades_of(mint);
  // The status of the wait above is dropped, here and in the five calls below that wait, so a
  // failed wait does not stop the read. The wait takes mint by reference, so it may be moved only
  // now.
  co_return co_await read<op::GetAllTransactions>(std::move(mint));
}

runtime::Task<runtime::Result<std::optional<TransactionSpan>>> DatabasePool::get_token_transaction_timestamps(
    std::string mint) const {
  (void)co_await wait_for_held_trades_of(mint);
  // A held trade may be the mint's newest, and a span read before its commit would end too early.
  co_return co_await read<op::GetTokenTransactionTimestamps>(std::move(mint));
}

runtime::Task<runtime::Result<double>> DatabasePool::get_token_price_change(std::string mint) const {
  (void)co_await wait_for_held_trades_of(mint);
  co_return co_await read<op::GetTokenPriceChange>(std::move(mint));
}

runtime::Task<runtime::Result<std::optional<PriceStats>>> DatabasePool::get_token_price_stats(std::string mint) const {
  (void)co_await wait_for_held_trades_of(mint);
  // The figures come back finished from the operation, which leaves no list that held trades could
  // be added to afterwards.
  co_return co_await read<op::GetTokenPriceStats>(std::move(mint));
}

runtime::Task<runtime::Result<std::optional<std::int64_t>>> DatabasePool::get_time_since_price_peak(std::string mint,
                                                                                         double peak_price) const {
  (void)co_await wait_for_held_trades_of(mint);
  // The peak is the caller's number and may stem from a trade that was still held, so the rows
  // have to catch up first.
  co_return co_await read<op::GetTimeSincePricePeak>(std::move(mint), peak_price);
}

runtime::Task<runtime::Result<bool>> DatabasePool::check_dev_sold(std::string mint, std::string wallet,
                                                         std::int64_t since) const {
  (void)co_await wait_for_held_trades_of(mint);
  // Without the wait, a sale by this wallet that is still held could be missed and answered with
  // false.
  co_return co_await read<op::CheckDevSold>(std::move(mint), std::move(wallet), since);
}

runtime::Task<runtime::Result<TokenCountStats>> DatabasePool::get_token_stats() const {
  co_return co_await read<op::GetTokenStats>();
}

runtime::Task<runtime::Result<std::vector<records::TokenData>>> DatabasePool::get_live_tokens_data(
    std::optional<double> sol_usd_price) const {
  // An unset price is passed on as unset, so handling a missing rate is left to the operation.
  co_return co_await read<op::GetLiveTokensData>(sol_usd_price);
}

runtime::Task<runtime::Result<std::optional<records::TokenData>>> DatabasePool::get_live_token_data_by_mint(
    std::string mint, std::optional<double> sol_usd_price) const {
  co_return co_await read<op::GetLiveTokenDataByMint>(std::move(mint), sol_usd_price);
}

runtime::Task<runtime::Result<std::vector<nlohmann::json>>> DatabasePool::execute_custom_query(
    ConstantSql sql, std::vector<SqlValue> parameters) const {
  // The values travel beside the statement as parameters and are not written into its text.
  co_return co_await read<op::ExecuteCustomQuery>(sql, std::move(parameters));
}

runtime::Task<runtime::Result<CleanupCounts>> DatabasePool::cleanup_by_mint_list(std::vector<std::string> mints) const {
  co_return co_await write<op::CleanupByMintList>(std::move(mints));
}

runtime::Task<runtime::Result<std::uint64_t>> DatabasePool::cleanup_old_data(std::int64_t retention_hours,
                                                                    std::int64_t keep_recent_tokens) const {
  // Both numbers reach the operation as given, zero and negative ones included.
  co_return co_await write<op::CleanupOldData>(retention_hours, keep_recent_tokens);
}

runtime::Task<runtime::Status> DatabasePool::delete_token_completely(std::string mint) const {
  co_return co_await write<op::DeleteTokenCompletely>(std::move(mint));
}

}  // namespace quorvel::database
