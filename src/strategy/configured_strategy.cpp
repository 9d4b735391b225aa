/*
 * Answers what a strategy asks of its configuration entry: param looks a number up through
 * get_f64_param, and the two checks hold a token's score and market cap against inclusive
 * minimums.
 */
#include "strategy/configured_strategy.hpp"

#include "strategy/custom_params.hpp"

namespace quorvel::strategy {

double ConfiguredStrategy::param(std::string_view key, double fallback) const {
  return get_f64_param(parameters_.custom_params, key, fallback);
}

bool ConfiguredStrategy::reaches_entry_threshold(const records::TokenData& token) const {
  return token.comprehensive_score >= parameters_.entry_threshold;
}

bool meets_min_market_cap(const records::TokenData& token, double min_market_cap) {
  return min_market_cap <= 0.0 || token.current_market_cap >= min_market_cap;
}

}  // namespace quorvel::strategy
