#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "database/pool/db_operation.hpp"

// Which of the rows kept in memory a write may change.
namespace quorvel::database {

struct KeptRowChange {
  bool changes = true;
  // The one key whose row it may change; none: every row.
  std::optional<std::string> key;
};

template <class Op, class... Ops>
inline constexpr bool is_one_of = (std::is_same_v<Op, Ops> || ...);

// The writes of the stream's hot path and of trades, none of which touch the
// columns of a metadata row that RecordMetadata holds. Any other write may
// change every row.
template <class Op>
inline constexpr bool leaves_metadata_rows =
    is_one_of<Op, op::InsertRawTransaction, op::BatchInsertRawTransactions,
              op::CalculateBundleCount, op::UpdateTransactionScore, op::UpdateTokenDecimals, op::UpdateInitialBondingCurveSupply,
              op::ExecuteTradeStep, op::ExecuteTakeProfitStep, op::SaveCustomConfig, op::InsertTradeWithLimitCheck,
              op::FinalizePendingTrade, op::CloseTradeWithSnapshot, op::CloseTradeWithSnapshotAndReason,
              op::CloseTrade, op::UpdateLiveData, op::CloseTradeById, op::UpdateTradeCurrentPrice,
              op::SetAutoSellForbidden, op::SaveGlobalTradingConfig, op::SaveStrategyConfig, op::SetActiveStrategy,
              op::UpdateTradeFromCache, op::UpdatePartialTradeFromCache, op::UpdateMaxChangePct,
              op::UpdateTradeMaxChange, op::DeleteTrade>;

template <class Op>
KeptRowChange metadata_row_change(const Op&) {
  return {!leaves_metadata_rows<Op>, std::nullopt};
}
inline KeptRowChange metadata_row_change(const op::InsertTokenMetadata& o) { return {true, o.metadata.mint}; }
inline KeptRowChange metadata_row_change(const op::UpdateDevInitialBuy& o) { return {true, o.mint}; }
inline KeptRowChange metadata_row_change(const op::SetCreationBlock& o) { return {true, o.mint}; }

// Only the configuration save and the writes of any text or job touch the
// custom configurations.
template <class Op>
KeptRowChange custom_config_change(const Op&) {
  return {is_one_of<Op, op::ExecuteCustomQuery, op::WithConnection>, std::nullopt};
}
inline KeptRowChange custom_config_change(const op::SaveCustomConfig& o) { return {true, o.key}; }

}  // namespace quorvel::database
