#pragma once

#include <string>

#include "records/fee_breakdown.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::fees {

// The fees of a buy or sell of `amount_sol` as calculate_trade_fees_with_jupiter
// prices them; when that fails, an estimate from the fee settings at the
// token's cached price (the stored one for an uncached token) with 1 %
// slippage, `input_amount_sol` 0. The estimate alone can fail:
// "Application not initialized", "Token not found in database".
runtime::Task<runtime::Result<records::FeeBreakdown>> preview_trade_fees(std::string mint, double amount_sol, bool is_buy);

// The estimate itself: a buy spends `amount_sol`; a sell sells the tokens
// that `amount_sol` buys at `token_price`, its platform fee counted once.
records::FeeBreakdown preview_fallback_fees(double amount_sol, double token_price, bool is_buy,
                                            double priority_fee_sol, double network_fee_sol);

}  // namespace quorvel::fees
