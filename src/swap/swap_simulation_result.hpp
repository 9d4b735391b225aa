#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel::swap {

// What one swap simulation found; the fees in SOL.
struct SwapSimulationResult {
  bool success = false;
  double total_fee_sol = 0.0;
  double priority_fee_sol = 0.0;
  double network_fee_sol = 0.0;
  double slippage_impact_sol = 0.0;
  double effective_price = 0.0;  // SOL per token
  double input_amount_sol = 0.0;
  double output_amount_tokens = 0.0;
  double out_amount = 0.0;
  std::optional<std::string> transaction_base64;  // as the swap API sent it, unsigned
  std::vector<std::string> simulation_logs;

  // Keys sorted; a fee that is not finite is null.
  nlohmann::json to_json() const;
};

}  // namespace quorvel::swap
