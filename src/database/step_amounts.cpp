/*
 * Works out how many tokens take-profit steps sold, with both sums built on the single-step
 * figure.
 */
#include "database/step_amounts.hpp"

namespace quorvel::database {

double step_token_amount(const records::TradeStep& step) {
  if (step.sell_token_amount) return *step.sell_token_amount;
  // A step that received 2 SOL at a price of 0.5 counts as 4 tokens.
  if (step.sell_amount_sol && step.sell_price && *step.sell_price > 0) return *step.sell_amount_sol / *step.sell_price;
  return 0.0;
}

double sum_executed_step_token_amounts(const std::vector<records::TradeStep>& steps, std::size_t skip) {
  double sum = 0.0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // A skip at or past the end leaves no step out.
    if (i != skip && steps[i].status == "executed") sum += step_token_amount(steps[i]);
  }
  return sum;
}

double sum_step_amounts(const std::vector<records::TradeStep>& steps) {
  double sum = 0.0;
  for (const auto& step : steps) sum += step_token_amount(step);
  return sum;
}

}  // namespace quorvel::database
