#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "records/fee_breakdown.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

// Fee arithmetic on the stored fee settings alone: no request is sent.
namespace quorvel::fees {

// A buy of `amount_sol` at `token_price` (slippage `estimated_slippage`
// percent, else the stored one), or a sell of what `amount_sol` buys at that
// price, keeping 99 % of its value.
runtime::Task<records::FeeBreakdown> calculate_trade_fees(double amount_sol, double token_price, bool is_buy,
                                                          std::optional<double> estimated_slippage);
// The sell price at which a buy of `buy_amount_sol` at `buy_price` nets its
// cost after the fees of both sides: the first estimate raised by 1 % up to
// five times. Not finite for an amount of 0.
runtime::Task<double> calculate_breakeven_price(double buy_price, double buy_amount_sol);
// What a buy must spend to be worth `desired_net_sol` after fees and slippage.
runtime::Task<double> calculate_minimum_buy_amount(double desired_net_sol);
// The fees in force beside the fixed fallback ones and what they save
// against them; the fallback form when they are the fallback ones. Needs
// HELIUS_RPC_URL.
runtime::Task<runtime::Result<nlohmann::json>> get_dynamic_fees();

}  // namespace quorvel::fees
