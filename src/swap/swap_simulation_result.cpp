/*
 * Turns a simulation result into a JSON object with its fields under their own names.
 */
#include "swap/swap_simulation_result.hpp"

namespace quorvel::swap {

// A missing transaction becomes an explicit null, so its key is there in every result; without
// logs the array is empty.
nlohmann::json SwapSimulationResult::to_json() const {
  return {{"success", success},
          {"total_fee_sol", total_fee_sol},
          {"priority_fee_sol", priority_fee_sol},
          {"network_fee_sol", network_fee_sol},
          {"slippage_impact_sol", slippage_impact_sol},
          {"effective_price", effective_price},
          {"input_amount_sol", input_amount_sol},
          {"output_amount_tokens", output_amount_tokens},
          {"out_amount", out_amount},
          {"transaction_base64", transaction_base64 ? nlohmann::json(*transaction_base64) : nlohmann::json()},
          {"simulation_logs", simulation_logs}};
}

}  // namespace quorvel::swap
