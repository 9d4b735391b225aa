#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::commands {

// The real buy's quote-only spread check, on demand: the unlocked wallet as
// taker, `test_amount_sol` (0.01 when absent) as the buy. Answers
// {analysis, recommendation, success, test_amount_sol, token_mint, verdict};
// nothing is signed or sent. "Wallet must be unlocked for spread check"
// before any request when no key is cached.
runtime::Task<runtime::Result<nlohmann::json>> test_token_spread_analysis(std::string mint,
                                                                 std::optional<double> test_amount_sol);

}  // namespace quorvel::commands
