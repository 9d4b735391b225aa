#pragma once

#include <optional>
#include <string>

#include "utils/json/fwd.hpp"

namespace quorvel::swap {

// Exact profit of one trade from its stored swap results, beside the
// estimate that the trade record holds.
struct ExactPnlResult {
  std::string trade_id;
  bool has_exact_data = false;
  std::optional<double> exact_pnl_sol;
  std::optional<double> exact_pnl_pct;
  double estimated_pnl_sol = 0.0;
  double estimated_pnl_pct = 0.0;
  std::optional<double> sol_spent;
  std::optional<double> sol_received;
  std::optional<double> difference_pct;

  std::string to_json() const;
};

// How far the exact percentage lies from the estimate, relative to the
// estimate's size (at least 0.01, so that an estimate of 0 still divides).
double pnl_difference_pct(double exact_pnl_pct, double estimated_pnl_pct);

void write_json(utils::json::Writer& w, const ExactPnlResult& result);

}  // namespace quorvel::swap
