#pragma once

#include <array>
#include <cstddef>

#include "database/pool/db_operation.hpp"

// Which worker serves each operation, and the text its failures start with.
namespace quorvel::database {

enum class Worker { Read, Write, Both };

struct OperationInfo {
  const char* name;
  Worker worker;
  const char* error_prefix;  // empty where the worker has no failing call of its own
};

// Indexed by operation number.
inline constexpr std::array<OperationInfo, 96> kOperations{{
    {"GetTradeStats", Worker::Read, "Get trade stats failed: "},
    {"GetOpenTradesForMint", Worker::Read, "Get open trades failed: "},
    {"GetAllOpenTrades", Worker::Read, "Get all open trades failed: "},
    {"GetOpenTradesCount", Worker::Read, "Get open trades count failed: "},
    {"GetActiveTradeMints", Worker::Read, "Get active trade mints failed: "},
    {"GetClosedTrades", Worker::Read, "Get closed trades failed: "},
    {"GetClosedTradesPaginated", Worker::Read, "Get closed trades paginated failed: "},
    {"GetClosedTradesCount", Worker::Read, "Get closed trades count failed: "},
    {"GetTradesByMint", Worker::Read, "Get open trades failed: "},
    {"GetTradeById", Worker::Read, "Get trade by id failed: "},
    {"GetTrade", Worker::Read, "Failed to get trade: "},
    {"GetOpenTrades", Worker::Read, "Failed to get open trades: "},
    {"LoadTradingCache", Worker::Read, "Load trading cache failed: "},
    {"ExecuteTradeStep", Worker::Write, "Execute trade step failed: "},
    {"ExecuteTakeProfitStep", Worker::Write, "Execute take profit step failed: "},
    {"CalculateStepSellAmount", Worker::Read, "Calculate step sell amount failed: "},
    {"GetPendingSteps", Worker::Read, "Get pending steps failed: "},
    {"GetGlobalTradingConfig", Worker::Read, "Get global trading config failed: "},
    {"GetActiveStrategy", Worker::Read, "Get active strategy failed: "},
    {"GetStrategyConfig", Worker::Read, "Get strategy config failed: "},
    {"GetTokenMetadata", Worker::Read, "Get token metadata failed: "},
    {"GetAllTokenMetadata", Worker::Read, "Get all token metadata failed: "},
    {"GetTransactionsByMint", Worker::Read, "Get transactions by mint failed: "},
    {"GetTokenStats", Worker::Read, "Get token stats failed: "},
    {"GetLiveTokensData", Worker::Read, "Get live tokens data failed: "},
    {"GetLiveTokenDataByMint", Worker::Read, "Get live token data by mint failed: "},
    {"GetRecentTransactions", Worker::Read, "Get recent transactions failed: "},
    {"GetRecentTransactionsByMint", Worker::Read, "Get recent transactions by mint failed: "},
    {"GetObvAndMaObv", Worker::Read, "Get OBV and MA(OBV) failed: "},
    {"ListTrades", Worker::Read, "List trades failed: "},
    {"GetTradingConfiguration", Worker::Read, "Get trading configuration failed: "},
    {"GetAllStrategyConfigs", Worker::Read, "Get all strategy configs failed: "},
    {"GetCustomConfig", Worker::Read, "Database error: "},
    {"SaveCustomConfig", Worker::Write, "Save custom config failed: "},
    {"EnrichTradesWithScores", Worker::Read, "Enrich trades with scores failed: "},
    {"InsertTradeWithLimitCheck", Worker::Write, "Insert trade with limit check failed: "},
    {"CloseTradeWithSnapshot", Worker::Write, "Close trade with snapshot failed: "},
    {"CloseTradeWithSnapshotAndReason", Worker::Write, "Close trade with snapshot and reason failed: "},
    {"CloseTrade", Worker::Write, "Close trade failed: "},
    {"UpdateLiveData", Worker::Write, "Update live data failed: "},
    {"CloseTradeById", Worker::Write, "Close trade failed: "},
    {"UpdateTradeCurrentPrice", Worker::Write, "Update trade current price failed: "},
    {"ClearTrades", Worker::Write, "Clear trades failed: "},
    {"SetAutoSellForbidden", Worker::Write, "Set auto sell forbidden failed: "},
    {"AutoCloseBlockedTrades", Worker::Write, "Auto close blocked trades failed: "},
    {"SaveGlobalTradingConfig", Worker::Write, "Save global trading config failed: "},
    {"SaveStrategyConfig", Worker::Write, "Save strategy config failed: "},
    {"SetActiveStrategy", Worker::Write, "Set active strategy failed: "},
    {"UpdateTradeFromCache", Worker::Write, "Update trade from cache failed: "},
    {"UpdatePartialTradeFromCache", Worker::Write, "Update partial trade from cache failed: "},
    {"UpdateMaxChangePct", Worker::Write, "Update max change pct failed: "},
    {"CleanupOldData", Worker::Write, "Cleanup old data failed: "},
    {"CleanupOrphanedTransactions", Worker::Write, "Cleanup orphaned transactions failed: "},
    {"CleanupOldTransactionsAggressive", Worker::Write, "Cleanup old transactions aggressive failed: "},
    {"ApplyCleanupRules", Worker::Write, ""},
    {"GetCleanupPreview", Worker::Write, ""},
    {"CleanupInactiveTokens", Worker::Write, "Cleanup inactive tokens failed: "},
    {"CleanupToBestTokens", Worker::Write, "Cleanup to best tokens failed: "},
    {"CleanupByMintList", Worker::Write, "Cleanup by mint list failed: "},
    {"DiagnosticCheck", Worker::Write, "Diagnostic check failed: "},
    {"CleanupOrphanedFeatures", Worker::Write, "Cleanup orphaned features failed: "},
    {"CleanupTokensWithoutHistoryOnStartup", Worker::Write, "Cleanup tokens without history on startup failed: "},
    {"ClearAllData", Worker::Write, "Clear all data failed: "},
    {"DeleteTrade", Worker::Write, "Delete trade failed: "},
    {"UpdateTradeMaxChange", Worker::Write, "Update trade max change failed: "},
    {"ListMetadataMints", Worker::Read, "List metadata mints failed: "},
    {"InsertRawTransaction", Worker::Write, "Insert raw transaction failed: "},
    {"BatchInsertRawTransactions", Worker::Write, "Batch insert raw transactions failed: "},
    {"InsertTokenMetadata", Worker::Write, "Insert token metadata failed: "},
    {"BatchInsertTokenMetadata", Worker::Write, "Batch insert token metadata failed: "},
    {"UpdateTokenDecimals", Worker::Write, "Update token decimals failed: "},
    {"UpdateInitialBondingCurveSupply", Worker::Write, "Update initial_bonding_curve_supply failed: "},
    {"UpdateDevInitialBuy", Worker::Write, "Update dev_initial_buy failed: "},
    {"GetInactiveTokensList", Worker::Write, "Get inactive tokens list failed: "},
    {"CheckAndCleanupTokenTrades", Worker::Write, "Check and cleanup token trades failed: "},
    {"ExecuteCustomQuery", Worker::Both, "Execute custom query failed: "},
    {"WithConnection", Worker::Both, ""},
    {"CheckTokenExistsInMetadata", Worker::Read, "Check token exists in metadata failed: "},
    {"GetTradeStatsByMode", Worker::Read, "Get trade stats by mode failed: "},
    {"GetClosedTradesPaginatedByMode", Worker::Read, "Get closed trades paginated by mode failed: "},
    {"GetClosedTradesCountByMode", Worker::Read, "Get closed trades count by mode failed: "},
    {"CleanupOrphanedTrades", Worker::Read, "Cleanup orphaned trades failed: "},
    {"ForceCloseTradeTokenRemoved", Worker::Write, "Force close trade token removed failed: "},
    {"SetCreationBlock", Worker::Write, "Set creation block failed: "},
    {"CalculateBundleCount", Worker::Write, "Calculate bundle count failed: "},
    {"GetTokenTransactionTimestamps", Worker::Read, "Get token transaction timestamps failed: "},
    {"GetTokenPriceChange", Worker::Read, "Get token price change failed: "},
    {"FetchTokenMetadata", Worker::Read, "Get token metadata failed: "},
    {"GetAllTransactions", Worker::Read, "Get all transactions failed: "},
    {"GetTokenPriceStats", Worker::Read, "Get token price stats failed: "},
    {"GetTimeSincePricePeak", Worker::Read, "Get time since price peak failed: "},
    {"CheckDevSold", Worker::Read, "Check dev sold failed: "},
    {"DeleteTokenCompletely", Worker::Write, "Delete token completely failed: "},
    {"GetMintsWithTransactions", Worker::Read, "Get mints with transactions failed: "},
    {"FinalizePendingTrade", Worker::Write, "Finalize pending trade failed: "},
    {"UpdateTransactionScore", Worker::Write, ""},
}};

static_assert(kOperations.size() == kOperationCount);

template <class Op>
inline constexpr const char* error_prefix_of = kOperations[operation_number<Op>].error_prefix;

// Second prefixes of operations with two failing reads or two workers.
inline constexpr const char* kClosedTradesReadPrefix = "Get closed trades failed: ";
inline constexpr const char* kCustomConfigParsePrefix = "JSON parse error: ";
inline constexpr const char* kWriteWorkerCustomQueryPrefix = "Execute custom query in write worker failed: ";

constexpr bool serves(Worker server, std::size_t number) {
  const Worker w = kOperations[number].worker;
  return w == Worker::Both || w == server;
}

}  // namespace quorvel::database
