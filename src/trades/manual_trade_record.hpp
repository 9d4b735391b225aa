#pragma once

#include "config/trading_configuration.hpp"
#include "records/trade_record.hpp"

namespace quorvel::trades {

// Completes a manual trade's record before it is bought and stored: the
// take-profit mode and steps from the configuration and the active strategy
// (the front end's own steps are never kept), a missing strategy name, the
// simulated token amount (not in real mode), and the estimated buy fees with
// the effective price they give.
void prepare_manual_trade_record(records::TradeRecord& trade, const config::TradingConfiguration& config,
                                 bool is_real_mode);

}  // namespace quorvel::trades
