#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "runtime/result.hpp"

// Exact figures of a real trade from the raw swap answers stored with it
// (`buy_response_raw`, `sell_response_raw`): `details.execution` holds the
// execute answer, `details.order` the order answer, amounts as decimal
// lamport texts.
namespace quorvel::swap {

// totalInputAmount / 10^9: what the buy spent, its fees included
// (inputAmountResult for an answer without it).
runtime::Result<double> parse_buy_sol_spent(std::string_view buy_response);
// totalOutputAmount / 10^9: what the sell brought, its fees deducted
// (outputAmountResult for an answer without it).
runtime::Result<double> parse_sell_sol_received(std::string_view sell_response);

// (received - spent, that as a percentage of spent; 0 % for nothing spent).
// Prints the two figures on standard output; nothing on an error.
runtime::Result<std::pair<double, double>> calculate_exact_pnl(std::string_view buy_response, std::string_view sell_response);

// What a swap's transaction costs the wallet besides the swap, estimated
// from its order answer: the network fee and the priority fee the order set
// (the usual priority fee when it names none); nothing for a gasless order,
// whose fees the swap API pays.
std::uint64_t estimated_transaction_fee_lamports(const nlohmann::json& order);

// The fee of one side in SOL: a producer's `calculated_values.helius_fee_sol`,
// else the swap's fee (input minus swapped input, or swapped output minus
// output, else the order's feeBps of
// the swap's SOL side) with the network and priority fees added, else
// 5,000 lamports. None for a text that is not JSON or has no execution.
std::optional<double> extract_fee_sol_from_jupiter_data(std::string_view raw_response);

}  // namespace quorvel::swap
