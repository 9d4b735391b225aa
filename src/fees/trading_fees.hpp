#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/trading_config.hpp"
#include "fees/fees.hpp"
#include "records/fee_breakdown.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::fees {

// The user's fee settings as stored, read afresh on every call under the
// application's lock. The defaults (0.00005 SOL, 0.000005 SOL, 1 %) before
// start-up, without a stored row, or when the pool fails; never an error.
runtime::Task<config::TradingFees> get_fee_settings();
// The token's stored price, read with the App's lock held until the pool
// answers; none without a record or on a pool error.
runtime::Task<std::optional<double>> stored_token_price(std::string mint);
// A fee calculator on HELIUS_RPC_URL with the fee settings.
runtime::Task<fees::FeeCalculator> fee_calculator_from_settings();

// The fee lookups that need the RPC provider refuse with this text while
// HELIUS_RPC_URL is not set (or not UTF-8).
inline constexpr const char* kHeliusUrlMissing = "HELIUS_RPC_URL not configured in environment";
std::optional<std::string> configured_helius_rpc_url();

// Stores the three fee settings into the stored global configuration (the
// default one when none is stored), reading and writing it in one
// write-worker job so that a save in between is not overwritten. "App not
// initialized" before start-up.
runtime::Task<runtime::Status> save_trading_fees_config(config::TradingFees fees);

// The three fee look-ups against HELIUS_RPC_URL, one after another, and
// their request statistics, as a report; fails only when the URL is not
// configured.
runtime::Task<runtime::Result<nlohmann::json>> test_dynamic_fee_system();

// The fees of one buy or sell of `amount_sol` at 1 % slippage, by the swap
// simulation or, when that fails, by the estimate. A sell is priced at the
// token's live price in the token cache, else at its stored price (read
// under the application's lock), and refused before any request when
// neither is above 0; a buy reads no token record.
runtime::Task<runtime::Result<records::FeeBreakdown>> calculate_trade_fees_with_jupiter(std::string mint, double amount_sol,
                                                                               bool is_buy);

// A buy simulated at 2 % and at 20 % slippage beside the arithmetic of the
// stored fees; a failure becomes its member's error or the estimate. Never
// fails.
runtime::Task<nlohmann::json> test_jupiter_integration(std::string mint, double amount_sol);

}  // namespace quorvel::fees
