#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "utils/json/fwd.hpp"

namespace quorvel::records {

// The platform's share of each trade's SOL.
inline constexpr double kPlatformFeeRate = 0.005;

// The fee estimate of one buy or one sell, in SOL except the price.
struct FeeBreakdown {
  double input_amount_sol = 0.0;
  double gross_amount_sol = 0.0;
  double quorvel_platform_fee_sol = 0.0;
  double priority_fee_sol = 0.0;
  double network_fee_sol = 0.0;
  double slippage_impact_sol = 0.0;  // not part of the total
  double total_fees_sol = 0.0;       // platform, priority and network fees
  double net_amount_sol = 0.0;
  double effective_price = 0.0;  // per token with the fees counted; 0 when it cannot be formed

  std::string to_json() const;
  nlohmann::json to_value() const;
};

void write_json(utils::json::Writer& w, const FeeBreakdown& breakdown);

}  // namespace quorvel::records
