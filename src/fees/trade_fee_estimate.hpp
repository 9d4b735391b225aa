#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quorvel::fees {

// A flat fee estimate of a trade of `amount_sol`: exchange fee 30 basis
// points and network fee 10,000 lamports when `mode` is exactly "REAL", else
// 25 basis points and 5,000 lamports; slippage 15 basis points. Lamports as
// decimal texts, SOL as numbers, keys in byte order ("exchange_fee_lamports"
// first); `fee_mode` is `mode` unchanged.
nlohmann::json estimate_trade_fees(const std::string& mode, double amount_sol);

}  // namespace quorvel::fees
