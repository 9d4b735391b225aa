#pragma once

#include <cstddef>
#include <vector>

#include "records/trade_step.hpp"

// Token amounts of take-profit steps.
namespace quorvel::database {

// The tokens a step sold: its recorded amount, else the SOL it received over
// its price when that price is above 0, else 0.
double step_token_amount(const records::TradeStep& step);

// The tokens of every "executed" step but the one at `skip`.
double sum_executed_step_token_amounts(const std::vector<records::TradeStep>& steps, std::size_t skip);

// The tokens of every step, whatever its status.
double sum_step_amounts(const std::vector<records::TradeStep>& steps);

}  // namespace quorvel::database
