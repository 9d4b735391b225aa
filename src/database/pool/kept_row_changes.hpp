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

// The writes of one trade by its id; the writes of token data and of the
// configurations leave every trade row; any other write may change them all.
template <class Op>
inline constexpr bool leaves_trade_rows =
    is_one_of<Op, op::InsertRawTransaction, op::BatchInsertRawTransactions, op::CalculateBundleCount,
              op::UpdateTransactionScore, op::UpdateTokenDecimals, op::UpdateInitialBondingCurveSupply,
              op::UpdateDevInitialBuy, op::SetCreationBlock, op::InsertTokenMetadata, op::BatchInsertTokenMetadata,
              op::SaveCustomConfig, op::SaveGlobalTradingConfig, op::SaveStrategyConfig, op::SetActiveStrategy,
              op::CleanupOrphanedTransactions, op::ApplyCleanupRules, op::GetCleanupPreview>;

template <class Op>
KeptRowChange trade_row_change(const Op&) {
  return {!leaves_trade_rows<Op>, std::nullopt};
}
inline KeptRowChange trade_row_change(const op::ExecuteTradeStep& o) { return {true, o.sale.trade_id}; }
inline KeptRowChange trade_row_change(const op::ExecuteTakeProfitStep& o) { return {true, o.sale.trade_id}; }
inline KeptRowChange trade_row_change(const op::InsertTradeWithLimitCheck& o) { return {true, o.trade.id}; }
inline KeptRowChange trade_row_change(const op::FinalizePendingTrade& o) { return {true, o.trade.id}; }
inline KeptRowChange trade_row_change(const op::CloseTrade& o) { return {true, o.trade_id}; }
inline KeptRowChange trade_row_change(const op::CloseTradeById& o) { return {true, o.trade_id}; }
inline KeptRowChange trade_row_change(const op::UpdateTradeCurrentPrice& o) { return {true, o.trade_id}; }
inline KeptRowChange trade_row_change(const op::SetAutoSellForbidden& o) { return {true, o.trade_id}; }
inline KeptRowChange trade_row_change(const op::UpdateTradeFromCache& o) { return {true, o.trade.id}; }
inline KeptRowChange trade_row_change(const op::UpdatePartialTradeFromCache& o) { return {true, o.trade.id}; }
inline KeptRowChange trade_row_change(const op::UpdateMaxChangePct& o) { return {true, o.trade_id}; }
inline KeptRowChange trade_row_change(const op::DeleteTrade& o) { return {true, o.trade_id}; }

// The open-trade count changes with every write of trades but those of a
// trade's price, peak and auto-sell switch.
inline constexpr const char* kOpenTradesCountKey = "open";
template <class Op>
inline constexpr bool leaves_open_trades_count =
    leaves_trade_rows<Op> || is_one_of<Op, op::UpdateTradeCurrentPrice, op::UpdateMaxChangePct, op::UpdateTradeMaxChange,
                                       op::SetAutoSellForbidden, op::UpdateLiveData>;
template <class Op>
KeptRowChange open_trades_count_change(const Op&) {
  if (leaves_open_trades_count<Op>) return {false, std::nullopt};
  return {true, std::string(kOpenTradesCountKey)};
}

// The writes of metadata rows by mint, which touch neither trades nor the
// configurations nor the stored trades.
template <class Op>
inline constexpr bool writes_token_metadata =
    is_one_of<Op, op::InsertTokenMetadata, op::BatchInsertTokenMetadata, op::UpdateDevInitialBuy, op::SetCreationBlock>;

// The stored global trading configuration changes with its save, and may
// with any write but those of token data, trades and the other
// configurations.
inline constexpr const char* kGlobalConfigKey = "global";
template <class Op>
inline constexpr bool leaves_global_config = (leaves_metadata_rows<Op> || writes_token_metadata<Op>) &&
                                             !std::is_same_v<Op, op::SaveGlobalTradingConfig>;
template <class Op>
KeptRowChange global_config_change(const Op&) {
  return {!leaves_global_config<Op>, std::nullopt};
}
inline KeptRowChange global_config_change(const op::SaveGlobalTradingConfig&) {
  return {true, std::string(kGlobalConfigKey)};
}

// The active strategy and the strategies' parameters change with their own
// saves, and may with any write but those of token data, trades and the
// global configuration.
inline constexpr const char* kActiveStrategyKey = "active";
template <class Op>
inline constexpr bool leaves_strategy_rows =
    (leaves_metadata_rows<Op> || writes_token_metadata<Op>) && !is_one_of<Op, op::SaveStrategyConfig, op::SetActiveStrategy>;
template <class Op>
KeptRowChange active_strategy_change(const Op&) {
  return {!leaves_strategy_rows<Op>, std::nullopt};
}
inline KeptRowChange active_strategy_change(const op::SetActiveStrategy&) {
  return {true, std::string(kActiveStrategyKey)};
}
template <class Op>
KeptRowChange strategy_config_change(const Op&) {
  return {!leaves_strategy_rows<Op>, std::nullopt};
}
inline KeptRowChange strategy_config_change(const op::SaveStrategyConfig& o) { return {true, o.name}; }

// Which mints have stored trades changes only when stored trades are
// deleted: the writes of the stream, of trades and of the configurations
// delete none, and a mint that had trades keeps them.
template <class Op>
KeptRowChange stored_trades_change(const Op&) {
  return {!(leaves_metadata_rows<Op> || writes_token_metadata<Op>), std::nullopt};
}

// Which mints have no open trade changes with every write that may open,
// close or delete a trade, as the count does; none of them says of which
// mint for certain, so each changes every mint's.
template <class Op>
KeptRowChange open_trades_of_mints_change(const Op&) {
  return {!leaves_open_trades_count<Op>, std::nullopt};
}

// A job on a connection that only reads; it changes none of the rows.
bool only_reads(const DbOperation& operation);

// The same for an operation of the queue, whichever it is.
KeptRowChange metadata_row_change_of(const DbOperation& operation);
KeptRowChange custom_config_change_of(const DbOperation& operation);
KeptRowChange trade_row_change_of(const DbOperation& operation);
KeptRowChange open_trades_count_change_of(const DbOperation& operation);
KeptRowChange global_config_change_of(const DbOperation& operation);
KeptRowChange active_strategy_change_of(const DbOperation& operation);
KeptRowChange strategy_config_change_of(const DbOperation& operation);
KeptRowChange stored_trades_change_of(const DbOperation& operation);
KeptRowChange open_trades_of_mints_change_of(const DbOperation& operation);

}  // namespace quorvel::database
