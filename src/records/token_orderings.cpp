/*
 * Decides which of two token records comes first in a list, and picks that rule from the radar's
 * sort text. The predicates share one signature, so a single function pointer type can hold
 * whichever is chosen.
 */
#include "records/token_orderings.hpp"

#include "records/token_data.hpp"
#include "utils/number_orderings.hpp"

namespace quorvel::records {

bool tokens_by_score(const records::TokenData& a, const records::TokenData& b) {
  return utils::greater_first(a.comprehensive_score, b.comprehensive_score);
}
bool tokens_by_total_volume(const records::TokenData& a, const records::TokenData& b) {
  return utils::greater_first(a.total_volume, b.total_volume);
}
bool tokens_by_last_transaction(const records::TokenData& a, const records::TokenData& b) {
  // Strict, so equal times give false both ways and a stable sort keeps their order.
  return a.last_transaction > b.last_transaction;
}

TokenOrdering radar_ordering_for(const std::optional<std::string>& sort_by) {
  // An absent sort_by equals no text, so it falls through to the score.
  if (sort_by == "total_volume") return &tokens_by_total_volume;
  if (sort_by == "last_transaction") return &tokens_by_last_transaction;
  return &tokens_by_score;
}

}  // namespace quorvel::records
