#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::trading {

inline constexpr const char* kSolMint = "So11111111111111111111111111111111111111112";

// The simulated fees of a swap between SOL and a token: a buy when
// `input_mint` is SOL (`amount` in SOL), else a sell when `output_mint` is
// SOL (`amount` in whole tokens). The pair is checked before the amount.
// Answers {breakdown, input_amount, swap_details, type}.
runtime::Task<runtime::Result<nlohmann::json>> get_jupiter_quote(std::string input_mint, std::string output_mint,
                                                        std::string amount, std::uint32_t slippage_bps);

}  // namespace quorvel::trading
