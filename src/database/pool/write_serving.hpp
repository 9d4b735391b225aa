#pragma once

#include "database/database.hpp"
#include "database/pool/after_write_events.hpp"
#include "database/pool/db_operation.hpp"
#include "database/pool/write_groups.hpp"

// What the write worker does for each kind of write it serves: a write it
// stages runs its statement in the group's transaction and answers after the
// commit; any other runs alone and answers at once.
namespace quorvel::database {

struct WriteWorker {
  Database& db;
  StatsAfterWrites stats;

  void serve(op::ExecuteTradeStep& o);
  void serve(op::ExecuteTakeProfitStep& o);
  runtime::Status execute_step(const TakeProfitSale& s);
  void serve(op::SaveCustomConfig& o);
  void serve(op::InsertTradeWithLimitCheck& o);
  void serve(op::FinalizePendingTrade& o);
  void serve(op::CloseTradeWithSnapshot& o);
  void serve(op::CloseTradeWithSnapshotAndReason& o);
  void serve(op::CloseTrade& o);
  void serve(op::UpdateLiveData& o);
  void serve(op::CloseTradeById& o);
  void serve(op::UpdateTradeCurrentPrice& o);
  void serve(op::ClearTrades& o);
  StagedWrite stage(op::SetAutoSellForbidden& o);
  void serve(op::AutoCloseBlockedTrades& o);
  void serve(op::SaveGlobalTradingConfig& o);
  void serve(op::SaveStrategyConfig& o);
  void serve(op::SetActiveStrategy& o);
  StagedWrite stage(op::UpdateTradeFromCache& o);
  StagedWrite stage(op::UpdatePartialTradeFromCache& o);
  StagedWrite stage(op::UpdateMaxChangePct& o);
  StagedWrite stage(op::UpdateTradeMaxChange& o);
  void serve(op::CleanupOldData& o);
  void serve(op::CleanupOrphanedTransactions& o);
  void serve(op::CleanupOldTransactionsAggressive& o);
  void serve(op::ApplyCleanupRules& o);
  void serve(op::GetCleanupPreview& o);
  void serve(op::CleanupInactiveTokens& o);
  void serve(op::CleanupToBestTokens& o);
  void serve(op::CleanupByMintList& o);
  void serve(op::DiagnosticCheck& o);
  void serve(op::CleanupOrphanedFeatures& o);
  void serve(op::CleanupTokensWithoutHistoryOnStartup& o);
  void serve(op::ClearAllData& o);
  void serve(op::DeleteTrade& o);
  StagedWrite stage(op::InsertRawTransaction& o);
  void serve(op::BatchInsertRawTransactions& o);
  StagedWrite stage(op::InsertTokenMetadata& o);
  void serve(op::BatchInsertTokenMetadata& o);
  StagedWrite stage(op::UpdateTokenDecimals& o);
  StagedWrite stage(op::UpdateInitialBondingCurveSupply& o);
  StagedWrite stage(op::UpdateDevInitialBuy& o);
  void serve(op::GetInactiveTokensList& o);
  void serve(op::CheckAndCleanupTokenTrades& o);
  void serve(op::ExecuteCustomQuery& o);
  void serve(op::WithConnection& o);
  void serve(op::ForceCloseTradeTokenRemoved& o);
  StagedWrite stage(op::SetCreationBlock& o);
  StagedWrite stage(op::UpdateTransactionScore& o);
  StagedWrite stage(op::CalculateBundleCount& o);
  void serve(op::DeleteTokenCompletely& o);
};

// The operations the worker stages: each writes at most one statement's
// changes and shows nothing outside until after_commit, so it may share a
// transaction, and SQLite undoing its statement when it fails leaves what its
// own failure leaves.
template <class Op>
constexpr bool staged_write = requires(WriteWorker& w, Op& o) { w.stage(o); };

}  // namespace quorvel::database
