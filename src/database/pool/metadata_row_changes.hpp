#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "database/pool/db_operation.hpp"

// Which of the stream's metadata rows a write may change. Any write not
// known to leave them alone may change every one of them.
namespace quorvel::database {

struct MetadataRowChange {
  bool changes = true;
  // The one mint whose row it may change; none: every row.
  std::optional<std::string> mint;
};

template <class Op, class... Ops>
inline constexpr bool is_one_of = (std::is_same_v<Op, Ops> || ...);

// The writes of the stream's hot path and of trades, none of which touch a
// metadata row's name, symbol, developer, supply or developer holding.
template <class Op>
inline constexpr bool leaves_metadata_rows =
    is_one_of<Op, op::InsertRawTransaction, op::BatchInsertRawTransactions, op::SetCreationBlock,
              op::CalculateBundleCount, op::UpdateTransactionScore, op::UpdateTokenDecimals, op::UpdateInitialBondingCurveSupply,
              op::ExecuteTradeStep, op::ExecuteTakeProfitStep, op::SaveCustomConfig, op::InsertTradeWithLimitCheck,
              op::FinalizePendingTrade, op::CloseTradeWithSnapshot, op::CloseTradeWithSnapshotAndReason,
              op::CloseTrade, op::UpdateLiveData, op::CloseTradeById, op::UpdateTradeCurrentPrice,
              op::SetAutoSellForbidden, op::SaveGlobalTradingConfig, op::SaveStrategyConfig, op::SetActiveStrategy,
              op::UpdateTradeFromCache, op::UpdatePartialTradeFromCache, op::UpdateMaxChangePct,
              op::UpdateTradeMaxChange, op::DeleteTrade>;

template <class Op>
MetadataRowChange metadata_row_change(const Op&) {
  return {!leaves_metadata_rows<Op>, std::nullopt};
}
inline MetadataRowChange metadata_row_change(const op::InsertTokenMetadata& o) { return {true, o.metadata.mint}; }
inline MetadataRowChange metadata_row_change(const op::UpdateDevInitialBuy& o) { return {true, o.mint}; }

}  // namespace quorvel::database
