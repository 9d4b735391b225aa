/*
 * Carries database work from callers to the pool's workers as typed messages. A caller makes a
 * one-shot channel, moves its sender into a Reply inside an op struct, queues that struct as a
 * DbOperation and waits on the receiving end. WithConnection is the exception: it has no Reply,
 * only a type-erased job that must deliver its own answer. Three of the writes also carry a
 * callback tied to the commit. At compile time operation_number turns an op type into its index,
 * so the order of the variant, not that of the structs, fixes the numbers.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/strategy_config.hpp"
#include "config/trading_config.hpp"
#include "database/custom_query.hpp"
#include "database/raw_transaction.hpp"
#include "database/token_metadata.hpp"
#include "database/token_results.hpp"
#include "database/trade_results.hpp"
#include "records/token_data.hpp"
#include "records/trade_record.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/result.hpp"

// The operations the two pool workers serve. Each carries its arguments and
// the sender of its one reply; the variant's alternative order is the
// operation's number, which logs print.
namespace quorvel::database {

// Forward declarations are enough, because this header uses these classes only by reference and
// through a shared_ptr.
class Database;
class DatabasePool;

// The sending half of one operation's reply channel.
template <class T>
class Reply {
 public:
  using value_type = T;
  using Sender = typename runtime::OneShot<runtime::Result<T>>::Sender;

  // Takes the sender over. There is no default constructor, so an op struct whose reply is left
  // out of its braces does not compile. An operation without a value uses Reply<void>, which is
  // built from the sender of a OneShot of Status.
  explicit Reply(Sender sender) : sender_(std::move(sender)) {}

  // Fails when the caller stopped waiting; the outcome is then dropped.
  runtime::Status send(runtime::Result<T> outcome) { return sender_.send(std::move(outcome)); }

 private:
  Sender sender_;
};

using TradeList = std::vector<records::TradeRecord>;
using StrategyConfigList = std::vector<std::pair<std::string, config::StrategyParameters>>;

// Work run once on a worker's own connection; it answers its caller itself.
class ConnectionJob {
 public:
  // Jobs are owned as unique_ptr<ConnectionJob>, so they are deleted through this base. The
  // destructor must stay virtual for the wrapped callable and its captures to be destroyed
  // properly.
  virtual ~ConnectionJob() = default;
  // Returns nothing, so a result or an error has to leave through something the job itself
  // carries, such as a captured sender.
  virtual void run(Database& db) = 0;
};

// Wraps any callable that accepts a Database& in a local class behind the ConnectionJob interface.
// The callable is taken by value and only moved from there on, so it may own move-only captures
// such as a unique_ptr, which std::function would refuse.
template <class F>
std::unique_ptr<ConnectionJob> make_connection_job(F body) {
  struct Job final : ConnectionJob {
    explicit Job(F f) : f_(std::move(f)) {}
    // Calls f_ as a non-const lvalue, so a mutable lambda can move its captures out while it runs.
    // Whatever f_ returns is discarded.
    void run(Database& db) override { f_(db); }
    F f_;
  };
  return std::make_unique<Job>(std::move(body));
}

// What a close by the pool's own fee computation still has to do once the
// row is committed: the cached price and the front end.
struct CloseFollowUp {
  // Shared ownership keeps this pool object alive until the follow-ups have run, even when the
  // caller that asked for the close has gone.
  std::shared_ptr<const DatabasePool> pool;  // the follow-ups read through it
  std::string mint;
  std::string label;  // names the close in log lines
  double price = 0.0;
};

// Counts of the retired rule-based cleanup; always zero.
struct CleanupRuleCounts {
  std::uint64_t tokens = 0;
  std::uint64_t transactions = 0;
  bool operator==(const CleanupRuleCounts&) const = default;
};

// Arguments of one take-profit sale, in the order the method takes them.
struct TakeProfitSale {
  // Both ids are plain strings and trade_id comes first. A positional initializer that swaps them
  // still compiles, and the same goes for sell_price and sol_received below.
  std::string trade_id;
  std::string step_id;
  double sell_price = 0.0;
  double sol_received = 0.0;
  std::optional<std::string> sell_response_raw;
  // An absent fee says that none was supplied, which is a different statement from a fee of 0.0.
  std::optional<double> fee_sol;
};

namespace op {

// The op structs are aggregates, filled by position as in SetCreationBlock{mint, block, reply,
// committed}. A field inserted in the middle shifts the meaning of every later value in such
// braces.
struct GetTradeStats { Reply<TradeStats> reply; };
struct GetOpenTradesForMint { std::string mint; Reply<TradeList> reply; };
struct GetAllOpenTrades { Reply<TradeList> reply; };
struct GetOpenTradesCount { Reply<std::int32_t> reply; };
struct GetActiveTradeMints { Reply<std::vector<std::string>> reply; };
struct GetClosedTrades { std::optional<std::uint32_t> days; Reply<TradeList> reply; };
// page and page_size have the same type, so the compiler cannot catch them being swapped; page
// comes first here and in the variant by mode.
struct GetClosedTradesPaginated { std::uint64_t page = 0; std::uint64_t page_size = 0; Reply<TradeList> reply; };
struct GetClosedTradesCount { Reply<std::int64_t> reply; };
struct GetTradesByMint { std::string mint; Reply<TradeList> reply; };
// The answer has two layers: a failed Result reports an error, while a successful one holding an
// empty optional reports that there is no value. Callers have to check both before reading the
// record.
struct GetTradeById { std::string trade_id; Reply<std::optional<records::TradeRecord>> reply; };
// One optional covers the trade and its steps together, so a trade that has no steps can still be
// answered as a present pair with an empty vector.
struct GetTrade {
  std::string trade_id;
  Reply<std::optional<std::pair<records::TradeRecord, std::vector<records::TradeStep>>>> reply;
};
struct GetOpenTrades { Reply<TradeList> reply; };
struct LoadTradingCache { Reply<TradingCacheData> reply; };
struct ExecuteTradeStep { TakeProfitSale sale; Reply<void> reply; };
// Has the same fields as ExecuteTradeStep but must remain a type of its own: the type selects the
// variant alternative, here number 14 against 13.
struct ExecuteTakeProfitStep { TakeProfitSale sale; Reply<void> reply; };
struct CalculateStepSellAmount { std::string trade_id; double percentage = 0.0; double factor = 0.0; Reply<double> reply; };
struct GetPendingSteps { std::string trade_id; double current_pct = 0.0; Reply<std::vector<records::TradeStep>> reply; };
struct GetGlobalTradingConfig { Reply<std::optional<config::GlobalTradingConfig>> reply; };
struct GetActiveStrategy { Reply<std::optional<std::string>> reply; };
struct GetStrategyConfig { std::string name; Reply<std::optional<config::StrategyParameters>> reply; };
struct GetTokenMetadata { std::string mint; Reply<std::optional<TokenMetadata>> reply; };
struct GetAllTokenMetadata { Reply<std::vector<TokenMetadata>> reply; };
struct GetTransactionsByMint { std::string mint; Reply<std::vector<RawTransaction>> reply; };
struct GetTokenStats { Reply<TokenCountStats> reply; };
struct GetLiveTokensData { std::optional<double> sol_usd_price; Reply<std::vector<records::TokenData>> reply; };
struct GetLiveTokenDataByMint {
  std::string mint;
  std::optional<double> sol_usd_price;
  Reply<std::optional<records::TokenData>> reply;
};
struct GetRecentTransactions { std::uint64_t limit = 0; Reply<std::vector<RawTransaction>> reply; };
struct GetRecentTransactionsByMint {
  std::string mint;
  std::uint64_t limit = 0;
  std::optional<bool> descending;  // none means newest first
  Reply<std::vector<RawTransaction>> reply;
};
struct GetObvAndMaObv { std::string mint; std::uint64_t limit = 0; Reply<std::optional<std::pair<double, double>>> reply; };
struct ListTrades { Reply<TradeList> reply; };
struct GetTradingConfiguration { Reply<nlohmann::json> reply; };
struct GetAllStrategyConfigs { Reply<StrategyConfigList> reply; };
struct GetCustomConfig { std::string key; Reply<std::optional<nlohmann::json>> reply; };
struct SaveCustomConfig { std::string key; nlohmann::json config; Reply<void> reply; };
// The trades go in by value and come back through the reply, so caller and worker share no list
// while the work is pending. Unless told otherwise, keep_closed is true.
struct EnrichTradesWithScores { TradeList trades; bool keep_closed = true; Reply<TradeList> reply; };
// The limit travels with the row, which lets the count and the insert happen within one operation.
// With a limit of 1, two callers that each counted first and inserted later could both see 0 and
// both insert.
struct InsertTradeWithLimitCheck { records::TradeRecord trade; std::uint64_t max_trades_per_token = 0; Reply<std::string> reply; };
// Declared beside the insert, yet its number is 94, because it was appended near the end of
// DbOperation. The place of a struct in this namespace has no effect on its number.
struct FinalizePendingTrade { records::TradeRecord trade; Reply<void> reply; };
struct CloseTradeWithSnapshot {
  std::string mint;
  double sell_price = 0.0;
  std::int64_t close_date = 0;
  std::optional<std::string> sell_snapshot;
  Reply<std::uint64_t> reply;
};
struct CloseTradeWithSnapshotAndReason {
  std::string mint;
  double sell_price = 0.0;
  std::int64_t close_date = 0;
  std::optional<std::string> sell_snapshot;
  std::string reason;
  Reply<std::uint64_t> reply;
};
// The change, profit and fee figures arrive already computed by the sender of the operation. An
// empty follow_up means that the close leaves nothing more to do after its commit.
struct CloseTrade {
  std::string trade_id;
  std::string reason;
  std::optional<std::string> sell_fees_breakdown;
  std::optional<std::string> sell_response_raw;
  // Six doubles follow one another from here. Two values swapped in a positional initializer still
  // compile, so their order has to be matched by hand.
  double sell_price = 0.0;
  double change_pct = 0.0;
  double pnl = 0.0;
  double effective_sell_price = 0.0;
  double total_fees_sol = 0.0;  // the trade's whole fees after this sale
  double net_pnl = 0.0;
  // Run by the worker once the close has committed, whether or not the
  // caller still waits.
  std::optional<CloseFollowUp> follow_up;
  Reply<void> reply;
};
struct UpdateLiveData { std::string mint; double current_price = 0.0; Reply<std::uint64_t> reply; };
struct CloseTradeById { std::string trade_id; double sell_price = 0.0; std::int64_t close_date = 0; Reply<std::uint64_t> reply; };
// Addresses one trade by its id and brings the percentage along, whereas UpdateLiveData is given
// only a mint and a price.
struct UpdateTradeCurrentPrice {
  std::string trade_id;
  double current_price = 0.0;
  double change_pct = 0.0;
  Reply<std::uint64_t> reply;
};
struct ClearTrades { Reply<void> reply; };
struct SetAutoSellForbidden { std::string trade_id; bool forbidden = false; Reply<std::uint64_t> reply; };
struct AutoCloseBlockedTrades { std::vector<std::string> active_mints; Reply<std::uint64_t> reply; };
struct SaveGlobalTradingConfig { config::GlobalTradingConfig config; Reply<void> reply; };
struct SaveStrategyConfig { std::string name; config::StrategyParameters parameters; Reply<void> reply; };
struct SetActiveStrategy { std::string name; Reply<void> reply; };
struct UpdateTradeFromCache { records::TradeRecord trade; Reply<void> reply; };
struct UpdatePartialTradeFromCache { records::TradeRecord trade; Reply<void> reply; };
struct UpdateMaxChangePct { std::string trade_id; double max_change_pct = 0.0; Reply<void> reply; };
// Both limits are signed 64-bit numbers in different units, hours first and then a number of
// tokens, so swapping them goes unnoticed by the compiler.
struct CleanupOldData { std::int64_t retention_hours = 0; std::int64_t keep_recent_tokens = 0; Reply<std::uint64_t> reply; };
struct CleanupOrphanedTransactions { Reply<std::uint64_t> reply; };
struct CleanupOldTransactionsAggressive { std::int64_t unused = 0; std::int64_t older_than_hours = 0; Reply<std::uint64_t> reply; };
// Has to keep its place in DbOperation although its counts are fixed: taking out number 54 would
// lower the number of every later operation by one.
struct ApplyCleanupRules { Reply<CleanupRuleCounts> reply; };
struct GetCleanupPreview { Reply<std::vector<std::string>> reply; };
struct CleanupInactiveTokens { std::int64_t inactive_minutes = 0; Reply<std::uint64_t> reply; };
struct CleanupToBestTokens { std::uint64_t keep = 0; Reply<CleanupCounts> reply; };
struct CleanupByMintList { std::vector<std::string> mints; Reply<CleanupCounts> reply; };
struct DiagnosticCheck { std::vector<std::string> mints; Reply<std::vector<TokenPresence>> reply; };
struct CleanupOrphanedFeatures { Reply<std::uint64_t> reply; };
struct CleanupTokensWithoutHistoryOnStartup { Reply<std::uint64_t> reply; };
struct ClearAllData { Reply<void> reply; };
struct DeleteTrade { std::string trade_id; Reply<std::uint64_t> reply; };
struct UpdateTradeMaxChange { std::string mint; double max_change_pct = 0.0; Reply<std::uint64_t> reply; };
struct ListMetadataMints { Reply<std::vector<std::string>> reply; };
// `committed`, when given, runs on the write worker as soon as the write is
// committed, before its answer: a held row is let go exactly when the stored
// one reads back.
struct InsertRawTransaction { RawTransaction transaction; Reply<void> reply; std::function<void()> committed; };
// The whole batch gets a single reply, so the outcome of one particular row cannot be told from
// the answer. Unlike the single insert, it carries no commit callback.
struct BatchInsertRawTransactions { std::vector<RawTransaction> transactions; Reply<std::uint64_t> reply; };
struct InsertTokenMetadata { TokenMetadata metadata; Reply<void> reply; };
struct BatchInsertTokenMetadata { std::vector<TokenMetadata> tokens; Reply<std::uint64_t> reply; };
struct UpdateTokenDecimals { std::string mint; std::uint8_t decimals = 0; Reply<void> reply; };
struct UpdateInitialBondingCurveSupply { std::string mint; double supply = 0.0; Reply<void> reply; };
struct UpdateDevInitialBuy { std::string mint; double amount = 0.0; Reply<void> reply; std::function<void()> committed; };
struct GetInactiveTokensList { std::int64_t inactive_minutes = 0; Reply<std::vector<std::string>> reply; };
struct CheckAndCleanupTokenTrades { std::string mint; Reply<std::uint64_t> reply; };
// The values travel beside the statement as SqlValue parameters instead of being written into its
// text. Each result row comes back as a JSON value.
struct ExecuteCustomQuery { ConstantSql sql; std::vector<SqlValue> parameters; Reply<std::vector<nlohmann::json>> reply; };
// A job that only reads leaves the rows kept in memory as they are, on
// either connection.
struct WithConnection { std::unique_ptr<ConnectionJob> job; bool reads_only = false; };
struct CheckTokenExistsInMetadata { std::string mint; Reply<bool> reply; };
struct GetTradeStatsByMode { std::string mode; Reply<TradeStats> reply; };
struct GetClosedTradesPaginatedByMode {
  std::uint64_t page = 0;
  std::uint64_t page_size = 0;
  std::string mode;
  Reply<TradeList> reply;
};
struct GetClosedTradesCountByMode { std::string mode; Reply<std::int64_t> reply; };
struct CleanupOrphanedTrades { Reply<OrphanedTrades> reply; };
struct ForceCloseTradeTokenRemoved { std::string mint; std::int64_t close_date = 0; Reply<std::uint64_t> reply; };
// committed may be empty, as queue_creation_block leaves it when the pool keeps no rows in memory.
// It has to be tested before the call, since calling an empty std::function throws
// std::bad_function_call.
struct SetCreationBlock { std::string mint; std::uint64_t block = 0; Reply<void> reply; std::function<void()> committed; };
// The last alternative of the variant, number 95, despite being declared in the middle of the
// structs.
struct UpdateTransactionScore { std::string signature; double score = 0.0; Reply<void> reply; };
struct CalculateBundleCount { std::string mint; Reply<void> reply; };
struct GetTokenTransactionTimestamps { std::string mint; Reply<std::optional<TransactionSpan>> reply; };
struct GetTokenPriceChange { std::string mint; Reply<double> reply; };
struct FetchTokenMetadata { std::string mint; Reply<std::optional<TokenMetadata>> reply; };
struct GetAllTransactions { std::string mint; Reply<std::vector<RawTransaction>> reply; };
struct GetTokenPriceStats { std::string mint; Reply<std::optional<PriceStats>> reply; };
struct GetTimeSincePricePeak { std::string mint; double peak_price = 0.0; Reply<std::optional<std::int64_t>> reply; };
// mint and wallet are both strings, with the mint first; a swapped pair compiles and simply asks
// about the wrong rows.
struct CheckDevSold { std::string mint; std::string wallet; std::int64_t since = 0; Reply<bool> reply; };
struct DeleteTokenCompletely { std::string mint; Reply<void> reply; };
struct GetMintsWithTransactions { std::vector<std::string> mints; Reply<std::vector<std::string>> reply; };

}  // namespace op

// The order is part of the log contract: never reorder, only append.
using DbOperation = std::variant<
    op::GetTradeStats, op::GetOpenTradesForMint, op::GetAllOpenTrades, op::GetOpenTradesCount,
    op::GetActiveTradeMints, op::GetClosedTrades, op::GetClosedTradesPaginated, op::GetClosedTradesCount,
    op::GetTradesByMint, op::GetTradeById, op::GetTrade, op::GetOpenTrades, op::LoadTradingCache,
    op::ExecuteTradeStep, op::ExecuteTakeProfitStep, op::CalculateStepSellAmount, op::GetPendingSteps,
    op::GetGlobalTradingConfig, op::GetActiveStrategy, op::GetStrategyConfig, op::GetTokenMetadata,
    op::GetAllTokenMetadata, op::GetTransactionsByMint, op::GetTokenStats, op::GetLiveTokensData,
    op::GetLiveTokenDataByMint, op::GetRecentTransactions, op::GetRecentTransactionsByMint, op::GetObvAndMaObv,
    op::ListTrades, op::GetTradingConfiguration, op::GetAllStrategyConfigs, op::GetCustomConfig,
    op::SaveCustomConfig, op::EnrichTradesWithScores, op::InsertTradeWithLimitCheck, op::CloseTradeWithSnapshot,
    op::CloseTradeWithSnapshotAndReason, op::CloseTrade, op::UpdateLiveData, op::CloseTradeById,
    op::UpdateTradeCurrentPrice, op::ClearTrades, op::SetAutoSellForbidden, op::AutoCloseBlockedTrades,
    op::SaveGlobalTradingConfig, op::SaveStrategyConfig, op::SetActiveStrategy, op::UpdateTradeFromCache,
    op::UpdatePartialTradeFromCache, op::UpdateMaxChangePct, op::CleanupOldData, op::CleanupOrphanedTransactions,
    op::CleanupOldTransactionsAggressive, op::ApplyCleanupRules, op::GetCleanupPreview, op::CleanupInactiveTokens,
    op::CleanupToBestTokens, op::CleanupByMintList, op::DiagnosticCheck, op::CleanupOrphanedFeatures,
    op::CleanupTokensWithoutHistoryOnStartup, op::ClearAllData, op::DeleteTrade, op::UpdateTradeMaxChange,
    op::ListMetadataMints, op::InsertRawTransaction, op::BatchInsertRawTransactions, op::InsertTokenMetadata,
    op::BatchInsertTokenMetadata, op::UpdateTokenDecimals, op::UpdateInitialBondingCurveSupply,
    op::UpdateDevInitialBuy, op::GetInactiveTokensList, op::CheckAndCleanupTokenTrades, op::ExecuteCustomQuery,
    op::WithConnection, op::CheckTokenExistsInMetadata, op::GetTradeStatsByMode,
    op::GetClosedTradesPaginatedByMode, op::GetClosedTradesCountByMode, op::CleanupOrphanedTrades,
    op::ForceCloseTradeTokenRemoved, op::SetCreationBlock, op::CalculateBundleCount,
    op::GetTokenTransactionTimestamps, op::GetTokenPriceChange, op::FetchTokenMetadata, op::GetAllTransactions,
    op::GetTokenPriceStats, op::GetTimeSincePricePeak, op::CheckDevSold, op::DeleteTokenCompletely,
    op::GetMintsWithTransactions, op::FinalizePendingTrade, op::UpdateTransactionScore>;

// There are 96 alternatives, so valid numbers run from 0 to 95. The constant follows the variant
// by itself when an operation is appended.
inline constexpr std::size_t kOperationCount = std::variant_size_v<DbOperation>;

namespace detail {
// The primary template is declared but not defined, so a second argument that is not a
// std::variant stops the compilation.
template <class T, class V>
struct AlternativeIndex;
template <class T, class... Ts>
struct AlternativeIndex<T, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    // The pack expansion gives one bool per alternative, in variant order. For GetAllOpenTrades
    // the array starts false, false, true, and the loop below returns 2.
    constexpr bool matches[] = {std::is_same_v<T, Ts>...};
    for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
      if (matches[i]) return i;
    }
    // A type that is not among the alternatives yields their count, 96, instead of a compile
    // error. An op struct that was declared but not appended to DbOperation would therefore get
    // this out-of-range number.
    return sizeof...(Ts);
  }();
};
}  // namespace detail

// The operation's number: its place in DbOperation.
template <class Op>
inline constexpr std::size_t operation_number = detail::AlternativeIndex<Op, DbOperation>::value;

}  // namespace quorvel::database
