#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::strategy {

// What a real sale actually brought, read from the swap API's execute answer
// rather than from our own estimate.
struct ExecutionAmounts {
  double tokens_sold = 0.0;
  double sol_received = 0.0;
  double sell_price = 0.0;  // SOL per token
  double pnl_sol = 0.0;     // against the reference amount
  double pnl_pct = 0.0;
};

// Reads details.execution.{inputAmountResult, outputAmountResult} (decimal
// texts of base units and lamports) of a real sell's result, with the
// token's decimals from its metadata row (9 without one), and measures the
// proceeds against `reference_sol`. An input of 0 fails ("No tokens sold in
// Jupiter execution"): the price would not be a number. Prints the figures
// on success only.
runtime::Task<Result<ExecutionAmounts>> parse_jupiter_execution_amounts(const nlohmann::json& sell_result,
                                                                        std::string mint,
                                                                        const database::DatabasePool& pool,
                                                                        double reference_sol);

}  // namespace quorvel::strategy
